/*
 * The fixture of the sequencer's tests: a sequencer over a recording window, a
 * scripted device and a clock that never waits, with helpers that play the
 * window's part in a run.
 */
#ifndef TESTS_UPDATE_SEQUENCER_FIXTURE_H
#define TESTS_UPDATE_SEQUENCER_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "fake_clocks.h"
#include "fake_device.h"
#include "fake_window.h"
#include "update/update_sequencer.h"

inline const std::string dbFile = "ZORVELANT_K7_DB_105.dfu";
inline const std::string voiceFile = "ZORVELANT_K7_VOICE_3.dfu";
inline const std::string fwFile = "ZORVELANT_K7_FW_12.dfu";

class SequencerTest : public ::testing::Test {
protected:
    void GiveFiles(const std::string& db, const std::string& voice, const std::string& fw) {
        sequencer.slotFile = {db, voice, fw};
    }

    // What the watcher does when it finds the device.
    void AttachDevice() {
        device.present = true;
        sequencer.updateState = UpdateState::DeviceReady;
        sequencer.MirrorState();
    }

    void PressUpdate() {
        sequencer.OnUpdateCommand();
        sequencer.WaitForLoadAndLaunch();
    }

    void Poll(int percent) {
        device.SetPercent(percent);
        sequencer.PollStatus();
    }

    // Erase and write of the current file, then the next file's launch.
    void FlashCurrentFile() {
        Poll(100);
        Poll(100);
        sequencer.WaitForLoadAndLaunch();
    }

    bool PollRunning() const { return window.TimerRunning(TimerId::StatusPollTimer); }

    void ExpectRowsReset(size_t fromCall) {
        ASSERT_GE(window.progress.size(), fromCall + 3);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(window.progress[fromCall + row], (ProgressCall{row, 0, writeBarColor, ""}));
        }
    }

    void ExpectNoImageLeftOrFreedTwice() {
        EXPECT_TRUE(device.liveImages.empty());
        EXPECT_TRUE(device.badDestroys.empty());
        EXPECT_EQ(device.UpgradeImage(), 0u);
    }

    FakeWindow window;
    FakeDevice device;
    InstantClock clock;
    UpdateSequencer sequencer{window, device, clock};
};

#endif
