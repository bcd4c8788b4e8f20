// The count of failed attempts that got no further than the ones before.
#include "update/restart_limit.h"

#include <utility>

#include "update/run_timing.h"

namespace update {

bool RestartLimit::countFailure(RunPoint reached, EngineText what) {
    if (!furthest_ || reached > *furthest_) {
        furthest_ = reached;
        counted_.clear();
    }
    counted_.push_back(std::move(what));
    return failures() >= runTiming::failuresInARow;
}

void RestartLimit::clear() {
    furthest_.reset();
    counted_.clear();
}

}  // namespace update
