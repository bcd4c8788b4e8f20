// The window's engine loop: a queued call wakes the window's thread once per
// task, so tasks keep their order among the window's other events.
#include "app/window_engine_loop.h"

#include "update/run_timing.h"

namespace app {

WindowEngineLoop::WindowEngineLoop(QObject* parent) : QObject(parent) {
    ticks_.setInterval(update::runTiming::pollTick);
    connect(&ticks_, &QTimer::timeout, this, [this] { tick_(); });
}

void WindowEngineLoop::Post(std::function<void()> task) {
    {
        std::lock_guard lock(tasksMutex_);
        tasks_.push_back(std::move(task));
    }
    QMetaObject::invokeMethod(this, &WindowEngineLoop::runNextTask, Qt::QueuedConnection);
}

void WindowEngineLoop::runNextTask() {
    std::function<void()> task;
    {
        std::lock_guard lock(tasksMutex_);
        if (tasks_.empty()) {
            return;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    task();
}

void WindowEngineLoop::StartTicks(std::function<void()> tick) {
    tick_ = std::move(tick);
    ticks_.start();
}

void WindowEngineLoop::StopTicks() {
    ticks_.stop();
}

}  // namespace app
