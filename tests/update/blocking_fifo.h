// A named pipe that holds a thread in the file system until the test lets it
// go: opening a pipe for reading waits for a writer, as a read from a stalled
// network share waits for the server, and no stop request cuts it short.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

class BlockingFifo {
public:
    explicit BlockingFifo(std::filesystem::path path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) {
            throw std::runtime_error("cannot make the pipe " + path_.string());
        }
    }
    ~BlockingFifo() {
        Release();
        std::filesystem::remove(path_);
    }
    BlockingFifo(const BlockingFifo&) = delete;
    BlockingFifo& operator=(const BlockingFifo&) = delete;

    // On the thread to be held: opens the pipe for reading, which waits until
    // Release, then reads it to its end.
    void Hold() {
        {
            std::lock_guard lock(mutex_);
            ++entered_;
        }
        changed_.notify_all();
        const int reader = ::open(path_.c_str(), O_RDONLY);
        if (reader >= 0) {
            char byte = 0;
            while (::read(reader, &byte, 1) > 0) {
            }
            ::close(reader);
        }
    }

    // Waits until a thread is held (or about to open the pipe, where it will
    // be held); false after the timeout.
    bool AwaitHeld(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return entered_ > released_; });
    }

    // Lets a held thread go: a writer comes, meets the waiting reader and
    // leaves, so the reader's open returns and its read sees the end. Nothing
    // to do when no thread was held.
    void Release() {
        std::lock_guard lock(mutex_);
        if (entered_ == released_) {
            return;
        }
        ++released_;
        // Waits for the reader, should it not be inside its open yet.
        const int writer = ::open(path_.c_str(), O_WRONLY);
        if (writer >= 0) {
            ::close(writer);
        }
    }

private:
    std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    int released_ = 0;
};
