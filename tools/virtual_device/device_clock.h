// The time source of the virtual device. Real use runs on the steady clock;
// unit tests step a manual clock so that busy times and timed faults can be
// checked without sleeping.
#pragma once

#include <chrono>
#include <mutex>

namespace virtual_dfu {

class Clock {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual time_point now() const = 0;
    // Waits that long; a transfer that gets no answer waits out its timeout here.
    virtual void sleepFor(duration length) = 0;
};

class SteadyClock final : public Clock {
public:
    time_point now() const override;
    void sleepFor(duration length) override;
};

// Time moves only when told to; sleeping moves it at once. Safe to use from
// several threads.
class ManualClock final : public Clock {
public:
    time_point now() const override;
    void sleepFor(duration length) override;
    void advance(duration length);

private:
    mutable std::mutex mutex_;
    time_point now_{};
};

}  // namespace virtual_dfu
