// When a run that keeps failing stops restarting. Each failed attempt is
// measured by how far the run got: the file's slot, then the step, then the
// percent within it, compared in that order (a later file is further than
// any point of an earlier one). A failure that got further than every one
// before it starts the count anew; one that did not adds to it; the third
// in a row (runTiming::failuresInARow) ends the run instead of a restart.
// Since each restart either adds to the count or moves the furthest point
// on, and there are only so many points, a run that keeps failing always
// ends. The failures counted are kept
// as they were described, for the box that ends the run.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

#include "update/engine_text.h"

namespace update {

// The steps of one file, in the order a run takes them.
enum class RunStep {
    Load,  // the file check, the mapping and the launch of the erase
    Erase,
    Write,
};

struct RunPoint {
    int32_t slot = 0;
    RunStep step = RunStep::Load;
    uint8_t percent = 0;
    auto operator<=>(const RunPoint&) const = default;
};

class RestartLimit {
public:
    // Counts one failed attempt that got as far as reached, described as
    // what; true when the run is to end rather than restart.
    bool countFailure(RunPoint reached, EngineText what);

    // Failures counted since the furthest point last moved on.
    int failures() const { return static_cast<int>(counted_.size()); }
    // Their descriptions, oldest first.
    const std::vector<EngineText>& countedFailures() const { return counted_; }

    // A new run, or a run that ended, starts from nothing.
    void clear();

private:
    std::optional<RunPoint> furthest_;
    std::vector<EngineText> counted_;
};

}  // namespace update
