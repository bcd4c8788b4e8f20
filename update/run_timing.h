// Every time the update engine keeps, in one table: the tick of its status
// poll, how long an operation may go without progress, how often the device
// watcher looks, how long a device lost during a run is waited for, the pause
// after a launch, what the engine adds to a file's update, and how many
// failures in a row end a run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace update {

namespace runTiming {

using std::chrono::milliseconds;

// The status poll of a running erase or write, and the wait for a lost device.
inline constexpr milliseconds pollTick{100};

// A percent unchanged on this many polls in a row is still waited for; one
// more abandons the attempt. So an operation is given up about ten seconds
// after it last moved.
inline constexpr int32_t toleratedUnchangedPolls = 101;
inline constexpr milliseconds stallLimit = pollTick * (toleratedUnchangedPolls + 1);

// The device watcher pauses this long before and after each check.
inline constexpr milliseconds watcherPause{100};

// A device lost during a run is waited for over this many poll ticks, the
// time of the watcher's next three checks.
inline constexpr int32_t lostDevicePolls = 6;

// After an erase is launched, before its status is first asked for.
inline constexpr milliseconds launchSettleTime{400};

// How long the engine takes over the update of a file whose erase and write
// take the device the times given: the erase runs through the pause after
// its launch, and each step's end is seen at the poll tick after it.
constexpr milliseconds fileUpdateTime(milliseconds erase, milliseconds write) {
    return std::max(erase, launchSettleTime) + pollTick + write + pollTick;
}

// Failures in a row that get no further than the ones before end a run.
inline constexpr int failuresInARow = 3;

}  // namespace runTiming

}  // namespace update
