// The fixture of the sequencer's tests: a sequencer over a recording window, a
// scripted device, a clock that never waits and a folder of its own for the
// update files, with helpers that play the user's, the watcher's and the
// window's part in a run.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fake_clocks.h"
#include "fake_device.h"
#include "fake_run_log.h"
#include "fake_window.h"
#include "update/update_sequencer.h"

using namespace update;

inline const std::string dbFile = "ZORVELANT_K7_DB_105.dfu";
inline const std::string voiceFile = "ZORVELANT_K7_VOICE_3.dfu";
inline const std::string fwFile = "ZORVELANT_K7_FW_12.dfu";

// A folder of update files, emptied and removed with the test.
class UpdateFolder {
public:
    UpdateFolder()
        : path_(std::filesystem::path(::testing::TempDir()) /
                ("sequencer-" + std::to_string(::getpid()) + "-" +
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

class SequencerTest : public ::testing::Test {
protected:
    // The update files the scan then finds.
    void GiveFiles(const std::string& db, const std::string& voice, const std::string& fw) {
        folder.Hold({db, voice, fw});
        sequencer.ScanUpdateFiles();
    }

    // The watcher's next check finds the device, and the mirror shows it.
    void AttachDevice() {
        device.present = true;
        sequencer.CheckDevicePresence();
        sequencer.MirrorState();
    }

    // The watcher's next check finds no device.
    void LoseDevice() {
        device.present = false;
        sequencer.CheckDevicePresence();
    }

    void PressUpdate() {
        sequencer.OnUpdateCommand();
        FinishLaunch();
    }

    // The load-and-launch worker ends, then the window's thread runs what it
    // handed over (the status poll's start, or its box).
    void FinishLaunch() {
        sequencer.WaitForLoadAndLaunch();
        window.RunQueuedTasks();
    }

    void Poll(int percent) {
        device.SetPercent(percent);
        sequencer.PollStatus();
    }

    // Erase and write of the current file, then the next file's launch.
    void FlashCurrentFile() {
        Poll(100);
        Poll(100);
        FinishLaunch();
    }

    // The poll's ticks while it waits for a lost device, until the run ends;
    // how many it took.
    int WaitForTheLostDevice() {
        int polls = 0;
        while (PollRunning() && polls < 50) {
            sequencer.PollStatus();
            ++polls;
        }
        return polls;
    }

    SequencerSnapshot Seen() const { return sequencer.Snapshot(); }

    bool PollRunning() const { return window.TimerRunning(TimerId::StatusPollTimer); }

    void ExpectRowsReset(size_t fromCall) {
        ASSERT_GE(window.progress.size(), fromCall + 3);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(window.progress[fromCall + row], (ProgressCall{row, 0, writeBarColor, ""}));
        }
    }

    UpdateFolder folder;
    FakeWindow window;
    FakeDevice device;
    InstantClock clock;
    FakeRunLog log;
    UpdateSequencer sequencer{window, device, clock, log, folder.Path()};
};
