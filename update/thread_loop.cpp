// The loop's thread: it sleeps until a task is posted or the next tick is
// due, and runs either outside its lock, so that tasks may post more.
#include "update/thread_loop.h"

#include "update/run_timing.h"

namespace update {

ThreadLoop::ThreadLoop() : thread_([this](std::stop_token stop) { run(stop); }) {}

ThreadLoop::~ThreadLoop() {
    thread_.request_stop();
    wakeUp_.notify_all();
}

void ThreadLoop::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wakeUp_.notify_all();
}

void ThreadLoop::StartTicks(std::function<void()> tick) {
    std::lock_guard lock(mutex_);
    // A call while ticks already run replaces the tick and puts the next one a full pollTick from
    // now.
    tick_ = std::move(tick);
    nextTick_ = std::chrono::steady_clock::now() + runTiming::pollTick;
}

void ThreadLoop::StopTicks() {
    std::lock_guard lock(mutex_);
    nextTick_.reset();
}

void ThreadLoop::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        // Tasks go first: a due tick waits until the queue is empty.
        if (!tasks_.empty()) {
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        // The due time advances from itself, not from now, so late ticks are caught up: if the one
        // due at 100 ms ends at 350, those due at 200 and 300 follow at once.
        if (nextTick_ && std::chrono::steady_clock::now() >= *nextTick_) {
            *nextTick_ += runTiming::pollTick;
            // Copied because the tick may call StartTicks, as the status poll does on losing the
            // device, replacing tick_ while it runs.
            std::function<void()> tick = tick_;
            lock.unlock();
            tick();
            lock.lock();
            continue;
        }
        const auto wakeAt = nextTick_;
        auto ready = [&] { return !tasks_.empty() || nextTick_ != wakeAt; };
        if (wakeAt) {
            // On timeout nothing is handled here; the next pass finds the tick due.
            wakeUp_.wait_until(lock, stop, *wakeAt, ready);
        } else {
            wakeUp_.wait(lock, stop, ready);
        }
    }
}

}  // namespace update
