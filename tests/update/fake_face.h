// A face stand-in for the engine's tests: records everything the engine tells
// it, in order, and keeps the questions it was asked until the test answers
// them (EngineTest answers them as the user would, with chosenModel and
// chosenFolder).
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "update/engine_face.h"
#include "update/engine_text.h"

struct ProgressCall {
    int slot;
    update::Phase phase;
    int percent;
    bool operator==(const ProgressCall&) const = default;
};

namespace update {

inline void PrintTo(RunResult result, std::ostream* out) {
    constexpr const char* names[] = {"Written",    "WrittenUnchecked", "Failed",  "NoAccess",
                                     "DeviceLost", "Stopped",          "Compared"};
    *out << names[static_cast<int>(result)];
}

}  // namespace update

inline const char* phaseName(update::Phase phase) {
    switch (phase) {
        case update::Phase::Waiting:
            return "Waiting";
        case update::Phase::Erasing:
            return "Erasing";
        case update::Phase::Writing:
            return "Writing";
        case update::Phase::Checking:
            return "Checking";
        case update::Phase::Done:
            return "Done";
    }
    return "?";
}

inline void PrintTo(const ProgressCall& call, std::ostream* out) {
    *out << "{slot " << call.slot << ", " << phaseName(call.phase) << ", " << call.percent << "}";
}

// Words shown as they are, where the engine takes an engine text.
inline update::EngineText Words(std::string words) {
    return update::EngineText::Verbatim(std::move(words));
}

// The face records the English of the engine's texts.
class FakeFace : public update::EngineFace {
public:
    void ShowFiles(const std::array<update::FileRow, update::slotCount>& rows,
                   const update::EngineText& model) override {
        ++fileShows;
        for (int slot = 0; slot < update::slotCount; ++slot) {
            found[slot] = rows[slot].found;
            revision[slot] = rows[slot].revision;
        }
        modelLabel = model.English();
    }
    void ShowProgress(int slot, update::Phase phase, uint8_t percent,
                      std::uint64_t bytes) override {
        progress.push_back({slot, phase, percent});
        progressBytes.push_back(bytes);
    }
    void ShowDeviceReady(bool ready) override { updateEnabled = ready; }
    void RunStarted(const std::array<std::string, update::slotCount>& files) override {
        ++runsStarted;
        runFiles = files;
    }
    void ShowComparison(int slot, const update::FileComparison& comparison) override {
        comparisons.push_back({slot, comparison});
    }
    void RunEnded(const update::RunEnd& end) override { runEnds.push_back(end); }
    void Tell(const update::Message& message) override {
        messages.push_back(message.text.English());
        explanations.push_back(message.explanation.English());
        details.push_back(message.detail.English());
        if (onMessage) {
            onMessage(message.text.English());
        }
    }
    void AskModel(const std::vector<std::string>& models) override {
        modelChoices.push_back(models);
        modelAsked = true;
    }
    void AskFolder(const update::Message& why, const std::filesystem::path& startFolder) override {
        Tell(why);
        folderChoiceStarts.push_back(startFolder);
        folderAsked = true;
    }

    // A run started and has not ended.
    bool RunInProgress() const { return runsStarted > static_cast<int>(runEnds.size()); }

    std::optional<ProgressCall> LastProgress(int slot) const {
        for (auto call = progress.rbegin(); call != progress.rend(); ++call) {
            if (call->slot == slot) {
                return *call;
            }
        }
        return std::nullopt;
    }

    std::vector<ProgressCall> progress;
    std::vector<std::uint64_t> progressBytes;  // of each progress call, in the same order
    std::vector<std::string> messages;
    std::vector<std::string> explanations;  // of each message, in the same order
    std::vector<std::string> details;       // of each message, in the same order
    std::function<void(const std::string&)> onMessage;
    std::optional<bool> updateEnabled;
    std::string modelLabel;
    std::array<bool, 3> found{};
    std::array<std::string, 3> revision;
    int fileShows = 0;
    int runsStarted = 0;
    std::array<std::string, 3> runFiles;  // the last run's set
    std::vector<update::RunEnd> runEnds;
    std::vector<std::pair<int, update::FileComparison>> comparisons;  // slot and what was found
    std::vector<std::vector<std::string>> modelChoices;
    std::vector<std::filesystem::path> folderChoiceStarts;
    // A question asked and not yet answered.
    bool modelAsked = false;
    bool folderAsked = false;
    // How the user answers.
    std::optional<std::string> chosenModel;
    std::optional<std::filesystem::path> chosenFolder;
};
