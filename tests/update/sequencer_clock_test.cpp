// The real clock's pauses end as soon as the sequencer stops, so that closing
// the program never waits out a pause.
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "update/sequencer_clock.h"

TEST(SteadySleepClockTest, APauseEndsWhenStopIsRequested) {
    update::SteadySleepClock clock;
    std::stop_source stopped;
    stopped.request_stop();
    clock.Sleep(std::chrono::hours(1), stopped.get_token());

    std::stop_source stopLater;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stopLater.request_stop();
    });
    clock.Sleep(std::chrono::hours(1), stopLater.get_token());
    stopper.join();
    EXPECT_TRUE(stopLater.stop_requested());
}
