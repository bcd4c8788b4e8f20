// The steady clock for real use and the manual clock that tests step.
#include "tools/virtual_device/device_clock.h"

#include <thread>

namespace virtual_dfu {

Clock::time_point SteadyClock::now() const {
    return std::chrono::steady_clock::now();
}

void SteadyClock::sleepFor(duration length) {
    std::this_thread::sleep_for(length);
}

Clock::time_point ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::sleepFor(duration length) {
    advance(length);
}

void ManualClock::advance(duration length) {
    std::lock_guard lock(mutex_);
    now_ += length;
}

}  // namespace virtual_dfu
