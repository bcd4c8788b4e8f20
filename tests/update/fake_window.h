// A window stand-in for the sequencer's tests: records every call. Tasks that
// workers hand to the window's thread wait in a queue until the test, acting
// as the window's thread, runs them, as the window's event loop would: run on
// the worker instead, they would meet the test's own calls on two threads.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "update/update_window.h"

struct ProgressCall {
    int row;
    int percent;
    uint32_t color;
    std::string caption;
    bool operator==(const ProgressCall&) const = default;
};

class FakeWindow : public update::UpdateWindow {
public:
    void ShowProgress(int row, uint8_t percent, uint32_t colorBgr,
                      const std::string& caption) override {
        progress.push_back({row, percent, colorBgr, caption});
    }
    void ShowMessage(const update::Message& message) override {
        messages.push_back(message.text);
        explanations.push_back(message.explanation);
        details.push_back(message.detail);
        if (onMessage) {
            onMessage(message.text);
        }
    }
    // Records the models offered and answers with chosenModel.
    std::optional<std::string> ChooseModel(const std::vector<std::string>& models) override {
        modelChoices.push_back(models);
        if (onModelChoice) {
            onModelChoice();
        }
        return chosenModel;
    }
    void EnableUpdate(bool enabled) override { updateEnabled = enabled; }
    void StartTimer(update::TimerId timer) override {
        timerRunning[timer] = true;
        ++timerStarts[timer];
    }
    void StopTimer(update::TimerId timer) override { timerRunning[timer] = false; }
    void SetModelLabel(const std::string& model) override { modelLabel = model; }
    void SetRowRevision(int row, const std::string& text) override { revision.at(row) = text; }
    void SetRowImage(int row, int image) override { rowImage.at(row) = image; }

    // Records where the chooser would start and answers with chosenFolder.
    std::optional<std::filesystem::path> ChooseUpdateFolder(
        const std::filesystem::path& startFolder) override {
        folderChoiceStarts.push_back(startFolder);
        return chosenFolder;
    }

    void RunOnWindowThread(std::function<void()> task) override {
        {
            std::lock_guard lock(queueMutex_);
            queue_.push_back(std::move(task));
        }
        queued_.notify_all();
    }

    // Runs the tasks queued so far, in order; returns how many ran.
    int RunQueuedTasks() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(queueMutex_);
            tasks.swap(queue_);
        }
        for (auto& task : tasks) {
            task();
        }
        return static_cast<int>(tasks.size());
    }

    // Waits until a task is queued; false after the timeout.
    bool AwaitQueuedTask(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(queueMutex_);
        return queued_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
    }

    bool TimerRunning(update::TimerId timer) const {
        auto found = timerRunning.find(timer);
        return found != timerRunning.end() && found->second;
    }

    std::optional<ProgressCall> LastProgress(int row) const {
        for (auto call = progress.rbegin(); call != progress.rend(); ++call) {
            if (call->row == row) {
                return *call;
            }
        }
        return std::nullopt;
    }

    std::vector<ProgressCall> progress;
    std::vector<std::string> messages;
    std::vector<std::string> explanations;  // of each message, in the same order
    std::vector<std::string> details;       // of each message, in the same order
    std::function<void(const std::string&)> onMessage;
    std::optional<bool> updateEnabled;
    std::map<update::TimerId, bool> timerRunning;
    std::map<update::TimerId, int> timerStarts;
    std::string modelLabel;
    std::array<std::string, 3> revision{" ", " ", " "};
    std::array<int, 3> rowImage{0, 0, 0};
    std::vector<std::filesystem::path> folderChoiceStarts;
    std::optional<std::filesystem::path> chosenFolder;
    std::vector<std::vector<std::string>> modelChoices;
    std::optional<std::string> chosenModel;
    // Runs while the model choice is open, as if something happened meanwhile.
    std::function<void()> onModelChoice;

private:
    std::mutex queueMutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> queue_;
};
