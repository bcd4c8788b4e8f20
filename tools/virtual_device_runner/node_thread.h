// A thread of its own for one device node: runs the tasks handed to it one
// after the other, in the order they came, so that a request worked through
// for one device holds up no other device's (see usbfs_node.h).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tavik::vdev {

class NodeThread {
public:
    NodeThread();
    // Runs the tasks still queued, then ends the thread.
    ~NodeThread();
    NodeThread(const NodeThread&) = delete;
    NodeThread& operator=(const NodeThread&) = delete;

    // From any thread.
    void post(std::function<void()> task);

private:
    void run(const std::stop_token& stop);

    std::mutex mutex_;
    std::condition_variable_any queued_;
    std::deque<std::function<void()>> tasks_;
    std::jthread thread_;  // last, so that it starts once the queue exists
};

}  // namespace tavik::vdev
