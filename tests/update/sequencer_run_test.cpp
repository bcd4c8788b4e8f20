// The course of whole runs: the order of the files, the alternate setting each
// is written to, the state when the run ends, and what Update and the state
// mirror do along the way.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "sequencer_fixture.h"

// A poll hands the sequencer one percent from the device and lets it take the next step, so the
// first file is walked through percent by percent with the state checked in between. The voice and
// fw files then go through FlashCurrentFile.
TEST_F(SequencerTest, RunErasesThenWritesEachFileInSlotOrderAndEndsReady) {
    GiveFiles(dbFile, voiceFile, fwFile);
    AttachDevice();
    PressUpdate();
    EXPECT_TRUE(Seen().busy);
    EXPECT_EQ(Seen().currentSlot, DbSlot);
    EXPECT_EQ(Seen().updateState, UpdateState::Erasing);
    EXPECT_TRUE(PollRunning());
    // Launching the first file costs a single pause of 400 ms; a second pause or another length
    // breaks the equality.
    EXPECT_EQ(clock.Pauses(), (std::vector<milliseconds>{milliseconds(400)}));

    Poll(30);
    EXPECT_EQ(window.LastProgress(0), (ProgressCall{0, 30, eraseBarColor, ""}));
    Poll(100);
    EXPECT_EQ(window.LastProgress(0), (ProgressCall{0, 100, eraseBarColor, ""}));
    EXPECT_EQ(device.writeLaunches, 1);
    EXPECT_EQ(device.RunningKind(), OperationKind::Write);
    // The state trails the device by one poll: the write is already running, yet updateState stays
    // Erasing until the next poll, at 50, reads the write's own percent.
    EXPECT_EQ(Seen().updateState, UpdateState::Erasing);

    Poll(50);
    EXPECT_EQ(window.LastProgress(0), (ProgressCall{0, 50, writeBarColor, ""}));
    EXPECT_EQ(Seen().updateState, UpdateState::Writing);
    Poll(100);
    FinishLaunch();
    EXPECT_EQ(window.LastProgress(0), (ProgressCall{0, 100, writeBarColor, ""}));
    EXPECT_EQ(Seen().currentSlot, VoiceSlot);
    EXPECT_TRUE(PollRunning());

    FlashCurrentFile();
    EXPECT_EQ(Seen().currentSlot, FwSlot);
    FlashCurrentFile();

    // The second number is the alternate setting. Loads and completed writes are compared with the
    // same list, so a file loaded twice, left unfinished or taken out of order fails.
    const std::vector<LoadCall> expected{{dbFile, 1}, {voiceFile, 1}, {fwFile, 0}};
    EXPECT_EQ(device.loads, expected);
    EXPECT_EQ(device.writesCompleted, expected);
    EXPECT_EQ(device.checks, (std::vector<std::string>{dbFile, voiceFile, fwFile}));
    // One stop per file, not per operation: three files mean six operations, an erase and a write
    // each.
    EXPECT_EQ(device.stops, 3);
    // Slot 0 is also the db slot, so currentSlot alone cannot tell an ended run from one on its
    // first file; busy can.
    EXPECT_EQ(Seen().currentSlot, 0);
    EXPECT_FALSE(Seen().busy);
    EXPECT_EQ(Seen().updateState, UpdateState::DeviceReady);
    EXPECT_FALSE(PollRunning());
    EXPECT_TRUE(window.messages.empty());
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(window.LastProgress(row), (ProgressCall{row, 100, writeBarColor, ""}));
    }
    EXPECT_FALSE(device.HoldsAnything());
    EXPECT_EQ(window.updateEnabled, true);

    PressUpdate();
    EXPECT_EQ(device.loads.back(), (LoadCall{dbFile, 1}));
    EXPECT_TRUE(Seen().busy);
}

TEST_F(SequencerTest, DbAndFwWithoutVoiceSkipTheVoiceRow) {
    GiveFiles(dbFile, "", fwFile);
    AttachDevice();
    PressUpdate();
    Poll(40);
    FlashCurrentFile();
    EXPECT_EQ(Seen().currentSlot, FwSlot);
    Poll(60);
    FlashCurrentFile();

    EXPECT_EQ(device.loads, (std::vector<LoadCall>{{dbFile, 1}, {fwFile, 0}}));
    // The voice row may get the reset to 0 percent in the write colour, as the other rows do, but
    // no progress of its own.
    for (const ProgressCall& call : window.progress) {
        if (call.row == VoiceSlot) {
            EXPECT_EQ(call, (ProgressCall{VoiceSlot, 0, writeBarColor, ""}));
        }
    }
    EXPECT_EQ(window.LastProgress(FwSlot), (ProgressCall{FwSlot, 100, writeBarColor, ""}));
    EXPECT_EQ(Seen().updateState, UpdateState::DeviceReady);
    EXPECT_FALSE(Seen().busy);
    EXPECT_FALSE(device.HoldsAnything());
}

// One set of files and the loads it must cause. The files stand in slot order (db, voice, fw),
// with an empty string for none; a name that fits two slots is given once and fills both.
struct AlternateCase {
    const char* name;
    std::array<std::string, 3> files;
    std::vector<LoadCall> expectedLoads;
};

void PrintTo(const AlternateCase& alternate, std::ostream* out) {
    *out << alternate.name;
}

class AlternateSettingTest : public SequencerTest,
                             public ::testing::WithParamInterface<AlternateCase> {};

TEST_P(AlternateSettingTest, FwSlotFileGoesToAlternateZero) {
    const AlternateCase& c = GetParam();
    GiveFiles(c.files[0], c.files[1], c.files[2]);
    AttachDevice();
    PressUpdate();
    // busy lasts until the last file is written, so the same loop flashes one file for FwOnly and
    // three for AllThree.
    while (Seen().busy) {
        FlashCurrentFile();
    }
    EXPECT_EQ(device.loads, c.expectedLoads);
    EXPECT_EQ(device.writesCompleted, c.expectedLoads);
}

const std::string voiceAndFwName = "ZORVELANT_A_VOICE_B_FW_C.dfu";

INSTANTIATE_TEST_SUITE_P(
    Files, AlternateSettingTest,
    ::testing::Values(
        AlternateCase{
            "AllThree", {dbFile, voiceFile, fwFile}, {{dbFile, 1}, {voiceFile, 1}, {fwFile, 0}}},
        AlternateCase{"FwOnly", {"", "", fwFile}, {{fwFile, 0}}},
        AlternateCase{"VoiceOnly", {"", voiceFile, ""}, {{voiceFile, 1}}},
        // A name that fits two kinds is taken for neither.
        AlternateCase{"ANameOfTwoKindsIsLeftOut", {dbFile, voiceAndFwName, ""}, {{dbFile, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequencerTest, EveryThreeDotsAreRemovedFromTheFileNames) {
    GiveFiles("ZORVELANT_K7_DB_1...05.dfu", "", "ZORVELANT_K7_FW_...1....dfu");
    AttachDevice();
    PressUpdate();
    EXPECT_EQ(Seen().slotFile[DbSlot], "ZORVELANT_K7_DB_105.dfu");
    EXPECT_EQ(Seen().slotFile[FwSlot], "ZORVELANT_K7_FW_1.dfu");
    EXPECT_EQ(device.checks,
              (std::vector<std::string>{"ZORVELANT_K7_DB_105.dfu", "ZORVELANT_K7_FW_1.dfu"}));
    EXPECT_EQ(device.checkAlternates, (std::vector<int>{1, 0}));
    FlashCurrentFile();
    EXPECT_EQ(device.loads.back(), (LoadCall{"ZORVELANT_K7_FW_1.dfu", 0}));
}

TEST_F(SequencerTest, UpdateDuringARunDoesNothing) {
    GiveFiles(dbFile, voiceFile, "");
    AttachDevice();
    PressUpdate();
    Poll(40);
    const size_t progressCalls = window.progress.size();

    PressUpdate();
    EXPECT_EQ(window.progress.size(), progressCalls);
    Poll(100);
    Poll(10);
    PressUpdate();
    // One call from the poll at 100 and one from the poll at 10. An accepted Update would also
    // have reset the three rows and loaded a file.
    EXPECT_EQ(window.progress.size(), progressCalls + 2);

    EXPECT_EQ(device.loads.size(), 1u);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(Seen().updateState, UpdateState::Writing);
    EXPECT_EQ(Seen().lastPercent, 10);
}

// Whatever moment of a run Update arrives at, it starts nothing, resets no
// row and shows nothing: while a file erases or writes, between two files,
// and once the mirror has cleared busy for a device that was lost and is
// back before the poll noticed.
TEST_F(SequencerTest, UpdateIsRefusedSilentlyUntilTheRunIsOver) {
    GiveFiles(dbFile, voiceFile, "");
    AttachDevice();
    PressUpdate();
    const size_t progressCalls = window.progress.size();
    // The count is taken afresh for each press because the polls in between add calls of their
    // own. The trace names the moment, since all four presses would fail on the same lines.
    const auto pressAndExpectNothing = [&](const char* moment) {
        SCOPED_TRACE(moment);
        const size_t before = window.progress.size();
        PressUpdate();
        EXPECT_EQ(window.progress.size(), before);
        EXPECT_EQ(device.loads.size(), 1u);
    };
    pressAndExpectNothing("erasing");
    Poll(100);
    pressAndExpectNothing("write launched");
    Poll(20);
    pressAndExpectNothing("writing");
    LoseDevice();
    // The mirror clears busy, but no poll runs before the device is back, so the db file's write
    // is still being followed. A check of busy alone would let the next press through.
    sequencer.MirrorState();
    AttachDevice();
    EXPECT_FALSE(Seen().busy);
    pressAndExpectNothing("busy cleared, file still polled");

    EXPECT_TRUE(window.messages.empty());
    // One call from each of the two polls, and three from the mirror resetting the rows when the
    // device went.
    EXPECT_EQ(window.progress.size(), progressCalls + 1 + 1 + 3);
    EXPECT_EQ(Seen().updateState, UpdateState::DeviceReady);
}

TEST_F(SequencerTest, MirrorEnablesUpdateWithTheDeviceAndClearsBusyWhenItGoes) {
    // updateEnabled stays empty until the window is told to enable or disable Update. With no
    // device so far, the state is the one already shown, so the mirror says nothing.
    sequencer.MirrorState();
    EXPECT_FALSE(window.updateEnabled.has_value());

    GiveFiles(dbFile, "", "");
    AttachDevice();
    EXPECT_EQ(window.updateEnabled, true);

    PressUpdate();
    EXPECT_EQ(Seen().updateState, UpdateState::Erasing);
    sequencer.MirrorState();
    EXPECT_EQ(Seen().shownState, UpdateState::Erasing);
    Poll(100);
    Poll(10);
    sequencer.MirrorState();
    EXPECT_EQ(Seen().shownState, UpdateState::Writing);
    // Update stays enabled during a run; a second press is refused by the sequencer, not by a
    // disabled button.
    EXPECT_EQ(window.updateEnabled, true);
    EXPECT_TRUE(Seen().busy);
    const size_t progressCalls = window.progress.size();

    LoseDevice();
    sequencer.MirrorState();
    EXPECT_EQ(Seen().shownState, UpdateState::NoDevice);
    EXPECT_EQ(window.updateEnabled, false);
    EXPECT_FALSE(Seen().busy);
    ExpectRowsReset(progressCalls);

    // An unchanged state changes nothing.
    window.updateEnabled.reset();
    // With updateEnabled emptied just before, even a repeated call with the same value would show.
    sequencer.MirrorState();
    EXPECT_FALSE(window.updateEnabled.has_value());
    EXPECT_EQ(window.progress.size(), progressCalls + 3);
}

TEST_F(SequencerTest, TimerIdsReachTheirHandlers) {
    AttachDevice();
    window.StartTimer(TimerId::FileScanTimer);
    folder.Hold({dbFile});
    // Raw ids pin the numbers themselves: 2 scans, 0 polls and 1 mirrors. Through TimerId the test
    // would still pass if the values were swapped.
    sequencer.OnTimer(2);
    EXPECT_FALSE(window.TimerRunning(TimerId::FileScanTimer));
    EXPECT_EQ(Seen().slotFile[DbSlot], dbFile);

    PressUpdate();
    device.SetPercent(20);
    sequencer.OnTimer(0);
    EXPECT_EQ(Seen().lastPercent, 20);

    LoseDevice();
    sequencer.OnTimer(1);
    EXPECT_EQ(Seen().shownState, UpdateState::NoDevice);

    const size_t progressCalls = window.progress.size();
    sequencer.OnTimer(3);
    EXPECT_EQ(window.progress.size(), progressCalls);
}

// The mirror may clear busy on a lost device before the poll has seen the
// loss; if the device is back by the poll's next tick, that poll carries on.
TEST_F(SequencerTest, UpdateStaysRefusedWhileAFilesOperationIsStillPolled) {
    GiveFiles(dbFile, voiceFile, "");
    AttachDevice();
    PressUpdate();
    Poll(40);
    LoseDevice();
    sequencer.MirrorState();
    EXPECT_FALSE(Seen().busy);
    AttachDevice();
    const size_t progressCalls = window.progress.size();

    PressUpdate();
    EXPECT_EQ(window.progress.size(), progressCalls);
    EXPECT_EQ(device.loads.size(), 1u);

    FlashCurrentFile();
    FlashCurrentFile();
    // The db file appears once: the erase begun before the loss was carried on, not started again.
    EXPECT_EQ(device.writesCompleted, (std::vector<LoadCall>{{dbFile, 1}, {voiceFile, 1}}));
    EXPECT_EQ(Seen().updateState, UpdateState::DeviceReady);
    PressUpdate();
    // Two loads from the run that was carried on, and the db file again from this press.
    EXPECT_EQ(device.loads.size(), 3u);
    EXPECT_TRUE(Seen().busy);
}
