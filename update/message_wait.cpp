/*
 * See message_wait.h.
 */
#include "update/message_wait.h"

void MessageWait::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

void MessageWait::WaitUntilClosed(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // closed_ is never set back to false, so a Close() that came before the wait ends it at once.
    changed_.wait(lock, stop, [this] { return closed_; });
}
