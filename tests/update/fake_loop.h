// An engine loop stand-in for the engine's tests: posted tasks wait in a
// queue until the test, acting as the engine's thread, runs them, and ticks
// come only when the test calls Tick, while the engine has them on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "update/engine_loop.h"

class FakeLoop : public update::EngineLoop {
public:
    void Post(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        queued_.notify_all();
    }
    void StartTicks(std::function<void()> tick) override {
        tick_ = std::move(tick);
        ticking = true;
        ++tickStarts;
    }
    void StopTicks() override { ticking = false; }

    // One tick, if the engine has them on; whether it had.
    bool Tick() {
        if (ticking) {
            tick_();
        }
        return ticking;
    }

    // Runs the tasks queued so far, and those they queue, in order; how many
    // ran.
    int RunQueuedTasks() {
        int ran = 0;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) {
                    return ran;
                }
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
            ++ran;
        }
    }

    // Waits until a task is queued; false after the timeout.
    bool AwaitQueuedTask(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return queued_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
    }

    bool ticking = false;
    int tickStarts = 0;

private:
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> queue_;
    std::function<void()> tick_;
};
