// The engine's only source of time: the pauses of the device watcher and
// of the load-and-launch thread, and the time read for the durations in the
// run log. Tests replace it to run without real time.
#pragma once

#include <chrono>
#include <stop_token>

namespace update {

class EngineClock {
public:
    virtual ~EngineClock() = default;

    // Waits for duration, or returns early once stop is requested.
    virtual void Sleep(std::chrono::milliseconds duration, std::stop_token stop) = 0;

    // The time now; only differences between two readings mean anything.
    virtual std::chrono::steady_clock::time_point Now() = 0;
};

// Real time.
class SteadySleepClock final : public EngineClock {
public:
    void Sleep(std::chrono::milliseconds duration, std::stop_token stop) override;
    std::chrono::steady_clock::time_point Now() override;
};

}  // namespace update
