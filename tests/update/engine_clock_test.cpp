// The real clock's pauses end as soon as the engine stops, so that closing
// the program never waits out a pause.
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "update/engine_clock.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far less than the hour asked for, and far more than any scheduling delay:
// a correctness bound, not a measure of speed.
constexpr auto stopBound = std::chrono::seconds(5);

}  // namespace

TEST(SteadySleepClockTest, APauseEndsWhenStopIsRequested) {
    update::SteadySleepClock clock;

    // Stopped before the pause: it does not begin.
    std::stop_source stopped;
    stopped.request_stop();
    const Clock::time_point before = Clock::now();
    clock.Sleep(std::chrono::hours(1), stopped.get_token());
    EXPECT_LT(Clock::now() - before, stopBound);

    // Stopped during the pause: it lasts until the stop and ends soon after.
    std::stop_source stopLater;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stopLater.request_stop();
    });
    const Clock::time_point start = Clock::now();
    clock.Sleep(std::chrono::hours(1), stopLater.get_token());
    const Clock::duration paused = Clock::now() - start;
    const bool stopCameFirst = stopLater.stop_requested();
    stopper.join();
    EXPECT_TRUE(stopCameFirst);
    EXPECT_LT(paused, stopBound);
}
