// The command line's face of one device's engine: it presses Update (or asks
// for a dry run) once the files are shown and the device is seen, answers
// the engine's questions as the command line asked (the model given with
// --model; no folder to choose), prints what happens through the shared
// output, and keeps how the device's update ended for the summary and the
// exit status. Its calls come on the
// engine's thread; it talks back to the engine only through the engine's
// loop, never from inside a call.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/cli_output.h"
#include "update/engine_face.h"
#include "update/engine_loop.h"
#include "update/update_engine.h"

namespace app {

class CliFace final : public update::EngineFace {
public:
    using Clock = std::chrono::steady_clock;

    struct Outcome {
        update::RunResult result = update::RunResult::Failed;
        std::string cause;
        Clock::duration time{};
    };

    // finished is called, on the engine's thread, once the device's update
    // has ended, however it ended. dryRun: the files are compared with the
    // device instead of written.
    CliFace(CliOutput& output, std::size_t device, std::optional<std::string> model, bool dryRun,
            std::function<void()> finished);

    // The engine this face shows and its loop; before the engine starts.
    void attach(update::UpdateEngine& engine, update::EngineLoop& loop);

    // How the update ended; none while it has not.
    std::optional<Outcome> outcome() const;

    void ShowFiles(const std::array<update::FileRow, update::slotCount>& rows,
                   const update::EngineText& model) override;
    void ShowProgress(int slot, update::Phase phase, uint8_t percent, std::uint64_t bytes) override;
    void ShowDeviceReady(bool ready) override;
    void RunStarted(const std::array<std::string, update::slotCount>& files) override;
    void ShowComparison(int slot, const update::FileComparison& comparison) override;
    void RunEnded(const update::RunEnd& end) override;
    void Tell(const update::Message& message) override;
    void AskModel(const std::vector<std::string>& models) override;
    void AskFolder(const update::Message& why, const std::filesystem::path& startFolder) override;

private:
    void pressWhenReady();
    void finish(update::RunResult result, const std::string& cause);
    std::string currentFile() const;

    CliOutput& output_;
    const std::size_t device_;
    const std::optional<std::string> model_;
    const bool dryRun_;
    const std::function<void()> finished_;
    update::UpdateEngine* engine_ = nullptr;
    update::EngineLoop* loop_ = nullptr;

    bool filesShown_ = false;
    bool deviceReady_ = false;
    bool pressed_ = false;
    bool running_ = false;
    std::array<std::string, update::slotCount> files_;
    int slot_ = 0;
    Clock::time_point start_;

    mutable std::mutex outcomeMutex_;  // the main thread reads it
    std::optional<Outcome> outcome_;
};

}  // namespace app
