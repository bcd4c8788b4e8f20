// A stop lets the thread finish the queue first: every task holds a client
// waiting for its ioctl to complete.
#include "tools/virtual_device_runner/node_thread.h"

namespace tavik::vdev {

NodeThread::NodeThread() : thread_([this](std::stop_token stop) { run(stop); }) {}

NodeThread::~NodeThread() {
    thread_.request_stop();
    thread_.join();
}

void NodeThread::post(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    queued_.notify_one();
}

void NodeThread::run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, stop, [this] { return !tasks_.empty(); });
        if (tasks_.empty()) {
            return;  // stopped with nothing left
        }
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace tavik::vdev
