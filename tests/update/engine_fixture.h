// The fixture of the engine's tests: an engine over a recording face, a loop
// the test runs, a scripted device, a clock that never waits and a folder of
// its own for the update files, with helpers that play the user's, the
// watcher's and the engine thread's part in a run.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "fake_clocks.h"
#include "fake_device.h"
#include "fake_face.h"
#include "fake_loop.h"
#include "fake_run_log.h"
#include "update/update_engine.h"

using namespace update;

inline const std::string dbFile = "ZORVELANT_K7_DB_105.dfu";
inline const std::string voiceFile = "ZORVELANT_K7_VOICE_3.dfu";
inline const std::string fwFile = "ZORVELANT_K7_FW_12.dfu";

// A folder of update files, emptied and removed with the test.
class UpdateFolder {
public:
    UpdateFolder()
        : path_(std::filesystem::path(::testing::TempDir()) /
                ("engine-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~UpdateFolder() { std::filesystem::remove_all(path_); }
    UpdateFolder(const UpdateFolder&) = delete;
    UpdateFolder& operator=(const UpdateFolder&) = delete;

    // The folder then holds exactly these files (empty names left out).
    void Hold(std::initializer_list<std::string> names) const {
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            std::filesystem::remove(entry.path());
        }
        for (const std::string& name : names) {
            if (!name.empty()) {
                std::ofstream(path_ / name) << "x";
            }
        }
    }

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

class EngineTest : public ::testing::Test {
protected:
    // The update files the scan then finds.
    void GiveFiles(const std::string& db, const std::string& voice, const std::string& fw) {
        folder.Hold({db, voice, fw});
        engine.ScanFolder(folder.Path());
    }

    // The watcher's next check finds the device, and the engine hears of it.
    void AttachDevice() {
        device.present = true;
        engine.CheckDevicePresence();
        loop.RunQueuedTasks();
    }

    // The watcher's next check finds no device, and the engine hears of it.
    void LoseDevice() {
        device.present = false;
        engine.CheckDevicePresence();
        loop.RunQueuedTasks();
    }

    // The user presses Update and answers what it asks.
    void PressUpdate() {
        engine.PressUpdate();
        AnswerQuestions();
        FinishLaunch();
    }

    // A question the engine asked is answered as face.chosenModel and
    // face.chosenFolder say.
    void AnswerQuestions() {
        if (std::exchange(face.modelAsked, false)) {
            engine.AnswerModel(face.chosenModel);
        }
        if (std::exchange(face.folderAsked, false)) {
            engine.AnswerFolder(face.chosenFolder);
        }
    }

    // The load-and-launch worker ends, then the engine's thread runs what it
    // posted (the erase launched and settled, or its failure).
    void FinishLaunch() {
        engine.WaitForLoadAndLaunch();
        loop.RunQueuedTasks();
    }

    // The next tick, with the running operation at percent.
    void Poll(int percent) {
        device.SetPercent(percent);
        engine.Tick();
    }

    // Erase and write of the current file, then the next file's launch.
    void FlashCurrentFile() {
        Poll(100);
        Poll(100);
        FinishLaunch();
    }

    // Ticks while the engine waits for a lost device, until the run ends;
    // how many it took.
    int WaitForTheLostDevice() {
        int polls = 0;
        while (loop.ticking && polls < 50) {
            engine.Tick();
            ++polls;
        }
        return polls;
    }

    bool PollRunning() const { return loop.ticking; }

    // The log's words for the run starting again after failures in a row.
    static std::string RestartEvent(int failures) {
        return "the run starts again from its first file (" + std::to_string(failures) +
               " of 3 failures in a row without getting further)";
    }

    // The last run ended so; fails when none has ended.
    update::RunResult LastResult() const {
        EXPECT_FALSE(face.runEnds.empty());
        return face.runEnds.empty() ? update::RunResult::Stopped : face.runEnds.back().result;
    }

    void ExpectRowsReset(size_t fromCall) {
        ASSERT_GE(face.progress.size(), fromCall + 3);
        for (int slot = 0; slot < 3; ++slot) {
            EXPECT_EQ(face.progress[fromCall + slot], (ProgressCall{slot, Phase::Waiting, 0}));
        }
    }

    UpdateFolder folder;
    FakeFace face;
    FakeLoop loop;
    FakeDevice device;
    InstantClock clock;
    FakeRunLog log;
    UpdateEngine engine{face, loop, device, clock, log, folder.Path()};
};
