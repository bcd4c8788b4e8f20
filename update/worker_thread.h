// A thread that obeys the stop token it is given, is joined when it goes, and
// whose end can also be waited for with a time limit. A thread stuck in the
// file system (a read from a stalled network share) cannot be cancelled;
// whoever stops it can then give up waiting, know that it still runs, and
// keep everything it uses alive.
#pragma once

#include <chrono>
#include <future>
#include <stop_token>
#include <thread>
#include <utility>

namespace update {

class WorkerThread {
public:
    WorkerThread() = default;

    // Runs body(stop) on a new thread. The thread is stopped through stop's
    // source alone, which any thread may use while the owner's thread
    // replaces or joins this object.
    template <typename Body>
    WorkerThread(std::stop_token stop, Body body) {
        std::promise<void> ended;
        ended_ = ended.get_future();
        thread_ = std::jthread(
            [body = std::move(body), ended = std::move(ended), stop = std::move(stop)]() mutable {
                // Ready only once the thread is all but gone, so that the join
                // that follows does not wait.
                ended.set_value_at_thread_exit();
                body(std::move(stop));
            });
    }

    // Waits, without limit, until the thread has ended; nothing to do when
    // none runs.
    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // Joins the thread if it ends before deadline; whether none runs now.
    bool joinBefore(std::chrono::steady_clock::time_point deadline) {
        if (!thread_.joinable()) {
            return true;
        }
        if (ended_.wait_until(deadline) != std::future_status::ready) {
            return false;
        }
        thread_.join();
        return true;
    }

private:
    std::future<void> ended_;
    // Last, so that it is joined before ended_ goes.
    std::jthread thread_;
};

}  // namespace update
