// What comparing an image with a device's memory found (see
// Session::compareImage): how many of the sectors the image touches already
// hold what the update puts there, are blank or hold other data, how fast
// the device read, and how long the update would take.
#pragma once

#include <chrono>
#include <cstdint>

namespace dfuse {

// How long an update's two steps would take on the device: the erase step
// (for a smart update, its reading of each sector first) and the write step
// (for a smart update, its reading back after).
struct UpdateEstimate {
    std::chrono::milliseconds erase{};
    std::chrono::milliseconds write{};
};

struct ImageComparison {
    std::uint32_t sectors = 0;    // the erasable sectors the image touches
    std::uint32_t matching = 0;   // hold what the update puts there
    std::uint32_t blank = 0;      // blank where the update puts data
    std::uint32_t differing = 0;  // hold other data
    std::uint32_t unread = 0;     // the device did not read them to their end
    // The device refused to read its memory, as under read protection; the
    // sectors after the refusal are among the unread.
    bool readsRefused = false;
    std::uint64_t bytes = 0;  // the image's bytes
    std::uint64_t bytesRead = 0;
    std::chrono::steady_clock::duration readTime{};
    // The update of the image in the mode asked for (see update_estimate.h).
    UpdateEstimate estimate;
};

}  // namespace dfuse
