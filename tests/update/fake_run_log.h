// A run log for the engine's tests: keeps every event, from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "update/run_log.h"

class FakeRunLog : public update::RunLog {
public:
    void Record(const std::string& event) override {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }

    std::vector<std::string> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // Forgets the events so far.
    void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

    // The events that hold piece, in order.
    std::vector<std::string> EventsWith(const std::string& piece) {
        std::vector<std::string> found;
        for (const std::string& event : Events()) {
            if (event.find(piece) != std::string::npos) {
                found.push_back(event);
            }
        }
        return found;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};
