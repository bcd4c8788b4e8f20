// Real time: pauses that end early when the engine stops, so that closing
// the program never waits out a pause, and the steady clock.
#include "update/engine_clock.h"

#include <condition_variable>
#include <mutex>

namespace update {

void SteadySleepClock::Sleep(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    wakeUp.wait_for(lock, stop, duration, [] { return false; });
}

std::chrono::steady_clock::time_point SteadySleepClock::Now() {
    return std::chrono::steady_clock::now();
}

}  // namespace update
