// Clocks for the engine's tests: one that returns at once, records the
// pauses asked for and tells the time the test sets, one that lets each pause
// end only when the test says so, and one that runs real time faster.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "update/engine_clock.h"

using std::chrono::milliseconds;

class InstantClock : public update::EngineClock {
public:
    void Sleep(milliseconds duration, std::stop_token) override {
        std::lock_guard lock(mutex_);
        pauses_.push_back(duration);
    }
    std::vector<milliseconds> Pauses() {
        std::lock_guard lock(mutex_);
        return pauses_;
    }
    std::chrono::steady_clock::time_point Now() override {
        return std::chrono::steady_clock::time_point(milliseconds(now_));
    }
    void Advance(milliseconds duration) { now_ += duration.count(); }

private:
    std::mutex mutex_;
    std::vector<milliseconds> pauses_;
    std::atomic<milliseconds::rep> now_{0};
};

// The n-th pause (from 1) ends once Release has allowed n pauses in all, or
// when the engine stops.
class SteppedClock : public update::EngineClock {
public:
    void Sleep(milliseconds duration, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        pauses_.push_back(duration);
        const size_t number = pauses_.size();
        changed_.notify_all();
        changed_.wait(lock, stop, [&] { return released_ >= number; });
    }
    void Release(size_t count) {
        std::lock_guard lock(mutex_);
        released_ += count;
        changed_.notify_all();
    }
    // Waits until count pauses have begun; false after the timeout.
    bool AwaitPauses(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return pauses_.size() >= count; });
    }
    std::vector<milliseconds> Pauses() {
        std::lock_guard lock(mutex_);
        return pauses_;
    }
    std::chrono::steady_clock::time_point Now() override { return {}; }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<milliseconds> pauses_;
    size_t released_ = 0;
};

// Real pauses, divisor times shorter.
class FastClock : public update::EngineClock {
public:
    explicit FastClock(int divisor) : divisor_(divisor) {}
    void Sleep(milliseconds duration, std::stop_token stop) override {
        std::mutex mutex;
        std::condition_variable_any wakeUp;
        std::unique_lock lock(mutex);
        wakeUp.wait_for(lock, stop, duration / divisor_, [] { return false; });
    }
    std::chrono::steady_clock::time_point Now() override {
        return std::chrono::steady_clock::now();
    }

private:
    int divisor_;
};
