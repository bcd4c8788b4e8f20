// An engine loop on a thread of its own, for an engine that no window hosts:
// the command line runs one per device, so that the devices' runs go on side
// by side. Posted tasks and ticks run on the loop's thread, in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "update/engine_loop.h"

namespace update {

class ThreadLoop final : public EngineLoop {
public:
    ThreadLoop();
    // Ends the thread after the task it runs; what is still queued is dropped.
    ~ThreadLoop() override;
    ThreadLoop(const ThreadLoop&) = delete;
    ThreadLoop& operator=(const ThreadLoop&) = delete;

    void Post(std::function<void()> task) override;
    void StartTicks(std::function<void()> tick) override;
    void StopTicks() override;

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any wakeUp_;
    std::deque<std::function<void()>> tasks_;
    std::function<void()> tick_;
    std::optional<std::chrono::steady_clock::time_point> nextTick_;
    // Last, so that it ends before what it uses goes.
    std::jthread thread_;
};

}  // namespace update
