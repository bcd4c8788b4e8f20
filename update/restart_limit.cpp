// The count of failed attempts that got no further than the ones before.
#include "update/restart_limit.h"

namespace update {

bool RestartLimit::countFailure(RunPoint reached) {
    if (!furthest_ || reached > *furthest_) {
        furthest_ = reached;
        failures_ = 1;
    } else {
        ++failures_;
    }
    return failures_ >= failuresInARow;
}

void RestartLimit::clear() {
    furthest_.reset();
    failures_ = 0;
}

}  // namespace update
