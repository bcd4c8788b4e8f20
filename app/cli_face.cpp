// One device's update on the command line, from the first look at its files
// to the end of its run.
#include "app/cli_face.h"

#include <algorithm>

#include "update/run_messages.h"

namespace app {
namespace {

// A box's paragraphs as one line: each run of line ends becomes one space.
std::string oneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c != '\n') {
            line += c;
        } else if (!line.ends_with(' ')) {
            line += ' ';
        }
    }
    return line;
}

// A box as one line of English words: its text, then what explains it.
std::string wordsOf(const update::Message& message) {
    std::string words = message.text.English();
    if (!message.explanation.empty()) {
        words += "\n" + message.explanation.English();
    }
    const std::string detail = message.detail.English();
    if (!detail.empty() && words.find(detail) == std::string::npos) {
        words += "\nDetails: " + detail;
    }
    return oneLine(words);
}

}  // namespace

CliFace::CliFace(CliOutput& output, std::size_t device, std::optional<std::string> model,
                 bool dryRun, std::function<void()> finished)
    : output_(output),
      device_(device),
      model_(std::move(model)),
      dryRun_(dryRun),
      finished_(std::move(finished)) {}

void CliFace::attach(update::UpdateEngine& engine, update::EngineLoop& loop) {
    engine_ = &engine;
    loop_ = &loop;
}

std::optional<CliFace::Outcome> CliFace::outcome() const {
    const std::lock_guard lock(outcomeMutex_);
    return outcome_;
}

void CliFace::ShowFiles(const std::array<update::FileRow, update::slotCount>&,
                        const update::EngineText&) {
    filesShown_ = true;
    pressWhenReady();
}

void CliFace::ShowProgress(int slot, update::Phase phase, uint8_t percent, std::uint64_t bytes) {
    if (!running_ || files_[slot].empty() || phase == update::Phase::Waiting) {
        return;  // the rows reset between runs and attempts
    }
    slot_ = slot;
    output_.progress(device_, files_[slot], phase, percent, bytes);
}

void CliFace::ShowDeviceReady(bool ready) {
    deviceReady_ = ready;
    pressWhenReady();
}

void CliFace::RunStarted(const std::array<std::string, update::slotCount>& files) {
    running_ = true;
    files_ = files;
    if (dryRun_) {
        output_.comparing(device_);
    }
}

void CliFace::ShowComparison(int slot, const update::FileComparison& comparison) {
    slot_ = slot;
    output_.compared(device_, files_[slot], comparison);
}

void CliFace::RunEnded(const update::RunEnd& end) {
    running_ = false;
    const update::RunEnd said{end.result, oneLine(end.cause)};
    output_.ended(device_, said);
    finish(said.result, said.cause);
}

// Inside a run, a box is one more event; outside one, it is why the update
// did not start.
void CliFace::Tell(const update::Message& message) {
    output_.message(device_, currentFile(), wordsOf(message));
    if (pressed_ && !running_ && !outcome()) {
        finish(update::RunResult::Failed, wordsOf(message));
    }
}

void CliFace::AskModel(const std::vector<std::string>& models) {
    const bool given = model_ && std::ranges::find(models, *model_) != models.end();
    loop_->Post([this, answer = given ? model_ : std::nullopt] { engine_->AnswerModel(answer); });
    if (!given) {
        const std::string cause =
            "the folder holds update files for " + update::listText(models).English() +
            (model_ ? ", not for " + *model_ : std::string()) + "; choose one with --model";
        output_.message(device_, {}, cause);
        finish(update::RunResult::Failed, cause);
    }
}

void CliFace::AskFolder(const update::Message& why, const std::filesystem::path&) {
    loop_->Post([this] { engine_->AnswerFolder(std::nullopt); });
    output_.message(device_, {}, wordsOf(why));
    finish(update::RunResult::Failed, wordsOf(why));
}

// Once, when both the files and the device are there.
void CliFace::pressWhenReady() {
    if (pressed_ || !filesShown_ || !deviceReady_) {
        return;
    }
    pressed_ = true;
    start_ = Clock::now();
    loop_->Post([this] {
        if (dryRun_) {
            engine_->PressDryRun();
        } else {
            engine_->PressUpdate();
        }
    });
}

void CliFace::finish(update::RunResult result, const std::string& cause) {
    {
        const std::lock_guard lock(outcomeMutex_);
        if (outcome_) {
            return;
        }
        outcome_ = Outcome{result, cause, Clock::now() - start_};
    }
    finished_();
}

std::string CliFace::currentFile() const {
    return running_ ? files_[slot_] : std::string();
}

}  // namespace app
