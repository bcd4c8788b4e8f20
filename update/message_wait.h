/*
 * The hand-over between a worker thread that needs a message box and the
 * window's thread that shows it: the worker waits until the box was closed or
 * the sequencer stops, whichever comes first. Shared by both sides, so either
 * may outlive the other.
 */
#ifndef UPDATE_MESSAGE_WAIT_H
#define UPDATE_MESSAGE_WAIT_H

#include <condition_variable>
#include <mutex>
#include <stop_token>

class MessageWait {
public:
    // The box has been closed (or will not be shown).
    void Close();

    // Blocks until Close() or until stop is requested.
    void WaitUntilClosed(std::stop_token stop);

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool closed_ = false;
};

#endif
