/*
 * The course of whole runs: the order of the files, the alternate setting each
 * is written to, the state when the run ends, and what Update and the state
 * mirror do along the way.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "sequencer_fixture.h"

TEST_F(SequencerTest, RunErasesThenWritesEachFileInSlotOrderAndEndsReady) {
    GiveFiles(dbFile, voiceFile, fwFile);
    AttachDevice();
    PressUpdate();
    EXPECT_EQ(sequencer.busy, 1);
    EXPECT_EQ(sequencer.currentSlot, DbSlot);
    EXPECT_EQ(sequencer.updateState, UpdateState::Erasing);
    EXPECT_TRUE(PollRunning());
    EXPECT_EQ(clock.Pauses(), (std::vector<milliseconds>{milliseconds(400)}));

    Poll(30);
    EXPECT_EQ(window.LastProgress(0), (ProgressCall{0, 30, eraseBarColor, ""}));
    Poll(100);
    EXPECT_EQ(window.LastProgress(0), (ProgressCall{0, 100, eraseBarColor, ""}));
    ASSERT_EQ(device.relaunches.size(), 1u);
    EXPECT_EQ(device.relaunches[0].operation, OperationUpgrade);
    EXPECT_EQ(device.relaunches[0].image, device.UpgradeImage());
    EXPECT_EQ(sequencer.updateState, UpdateState::Erasing);

    Poll(50);
    EXPECT_EQ(window.LastProgress(0), (ProgressCall{0, 50, writeBarColor, ""}));
    EXPECT_EQ(sequencer.updateState, UpdateState::Writing);
    Poll(100);
    sequencer.WaitForLoadAndLaunch();
    EXPECT_EQ(window.LastProgress(0), (ProgressCall{0, 100, writeBarColor, ""}));
    EXPECT_EQ(sequencer.currentSlot, VoiceSlot);
    EXPECT_TRUE(PollRunning());

    FlashCurrentFile();
    EXPECT_EQ(sequencer.currentSlot, FwSlot);
    FlashCurrentFile();

    const std::vector<LoadCall> expected{{dbFile, 1}, {voiceFile, 1}, {fwFile, 0}};
    EXPECT_EQ(device.loads, expected);
    EXPECT_EQ(device.writesCompleted, expected);
    EXPECT_EQ(device.checks, (std::vector<std::string>{dbFile, voiceFile, fwFile}));
    EXPECT_EQ(sequencer.currentSlot, 0);
    EXPECT_EQ(sequencer.busy, 0);
    EXPECT_EQ(sequencer.updateState, UpdateState::DeviceReady);
    EXPECT_FALSE(PollRunning());
    EXPECT_TRUE(window.messages.empty());
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(window.LastProgress(row), (ProgressCall{row, 100, writeBarColor, ""}));
    }
    ExpectNoImageLeftOrFreedTwice();
    EXPECT_EQ(window.updateEnabled, true);

    PressUpdate();
    EXPECT_EQ(device.loads.back(), (LoadCall{dbFile, 1}));
    EXPECT_EQ(sequencer.busy, 1);
}

TEST_F(SequencerTest, DbAndFwWithoutVoiceSkipTheVoiceRow) {
    GiveFiles(dbFile, "", fwFile);
    AttachDevice();
    PressUpdate();
    Poll(40);
    FlashCurrentFile();
    EXPECT_EQ(sequencer.currentSlot, FwSlot);
    Poll(60);
    FlashCurrentFile();

    EXPECT_EQ(device.loads, (std::vector<LoadCall>{{dbFile, 1}, {fwFile, 0}}));
    for (const ProgressCall& call : window.progress) {
        if (call.row == VoiceSlot) {
            EXPECT_EQ(call, (ProgressCall{VoiceSlot, 0, writeBarColor, ""}));
        }
    }
    EXPECT_EQ(window.LastProgress(FwSlot), (ProgressCall{FwSlot, 100, writeBarColor, ""}));
    EXPECT_EQ(sequencer.updateState, UpdateState::DeviceReady);
    EXPECT_EQ(sequencer.busy, 0);
    ExpectNoImageLeftOrFreedTwice();
}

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
    while (sequencer.busy != 0) {
        FlashCurrentFile();
    }
    EXPECT_EQ(device.loads, c.expectedLoads);
    EXPECT_EQ(device.writesCompleted, c.expectedLoads);
}

const std::string dbAndFwName = "ZORVELANT_A_DB_B_FW_C.dfu";

INSTANTIATE_TEST_SUITE_P(
    Files, AlternateSettingTest,
    ::testing::Values(AlternateCase{"AllThree",
                                    {dbFile, voiceFile, fwFile},
                                    {{dbFile, 1}, {voiceFile, 1}, {fwFile, 0}}},
                      AlternateCase{"FwOnly", {"", "", fwFile}, {{fwFile, 0}}},
                      AlternateCase{"VoiceOnly", {"", voiceFile, ""}, {{voiceFile, 1}}},
                      AlternateCase{"SameNameInDbAndFw",
                                    {dbAndFwName, "", dbAndFwName},
                                    {{dbAndFwName, 0}, {dbAndFwName, 0}}},
                      AlternateCase{"SameNameInVoiceAndFw",
                                    {dbFile, fwFile, fwFile},
                                    {{dbFile, 1}, {fwFile, 0}, {fwFile, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequencerTest, EveryThreeDotsAreRemovedFromTheFileNames) {
    GiveFiles("ZORVELANT_K7_DB_1...05.dfu", "", "ZORVELANT...._K7_FW_...1....dfu");
    AttachDevice();
    PressUpdate();
    EXPECT_EQ(sequencer.slotFile[DbSlot], "ZORVELANT_K7_DB_105.dfu");
    EXPECT_EQ(sequencer.slotFile[FwSlot], "ZORVELANT._K7_FW_1.dfu");
    EXPECT_EQ(device.checks, (std::vector<std::string>{"ZORVELANT_K7_DB_105.dfu"}));
    FlashCurrentFile();
    EXPECT_EQ(device.loads.back(), (LoadCall{"ZORVELANT._K7_FW_1.dfu", 0}));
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
    EXPECT_EQ(window.progress.size(), progressCalls + 2);

    EXPECT_EQ(device.loads.size(), 1u);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(sequencer.updateState, UpdateState::Writing);
    EXPECT_EQ(sequencer.lastPercent, 10);
}

TEST_F(SequencerTest, UpdateIsRefusedSilentlyUnlessReadyAtTheFirstSlot) {
    GiveFiles(dbFile, "", "");
    for (UpdateState state : {UpdateState::Erasing, UpdateState::Writing, UpdateState::SlotDone}) {
        sequencer.updateState = state;
        PressUpdate();
    }
    sequencer.updateState = UpdateState::DeviceReady;
    sequencer.currentSlot = 2;
    PressUpdate();

    EXPECT_TRUE(device.checks.empty());
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(sequencer.busy, 0);
    EXPECT_EQ(window.progress.size(), 4u * 3u);
}

TEST_F(SequencerTest, MirrorEnablesUpdateWithTheDeviceAndClearsBusyWhenItGoes) {
    sequencer.MirrorState();
    EXPECT_FALSE(window.updateEnabled.has_value());

    sequencer.updateState = UpdateState::DeviceReady;
    sequencer.MirrorState();
    EXPECT_EQ(window.updateEnabled, true);

    sequencer.busy = 1;
    for (UpdateState state : {UpdateState::Erasing, UpdateState::Writing, UpdateState::SlotDone}) {
        sequencer.updateState = state;
        sequencer.MirrorState();
        EXPECT_EQ(sequencer.shownState, state);
    }
    EXPECT_EQ(window.updateEnabled, true);
    EXPECT_EQ(sequencer.busy, 1);
    EXPECT_TRUE(window.progress.empty());

    sequencer.updateState = UpdateState::NoDevice;
    sequencer.MirrorState();
    EXPECT_EQ(window.updateEnabled, false);
    EXPECT_EQ(sequencer.busy, 0);
    ExpectRowsReset(0);

    sequencer.busy = 1;
    sequencer.MirrorState();
    EXPECT_EQ(sequencer.busy, 1);
    EXPECT_EQ(window.progress.size(), 3u);
}

TEST_F(SequencerTest, TimerIdsReachTheirHandlers) {
    GiveFiles(dbFile, "", "");
    AttachDevice();
    PressUpdate();
    device.SetPercent(20);
    sequencer.OnTimer(0);
    EXPECT_EQ(sequencer.lastPercent, 20);

    sequencer.updateState = UpdateState::NoDevice;
    sequencer.OnTimer(1);
    EXPECT_EQ(sequencer.shownState, UpdateState::NoDevice);

    window.StartTimer(TimerId::FileScanTimer);
    sequencer.OnTimer(2);
    EXPECT_FALSE(window.TimerRunning(TimerId::FileScanTimer));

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
    sequencer.updateState = UpdateState::NoDevice;
    sequencer.MirrorState();
    EXPECT_EQ(sequencer.busy, 0);
    AttachDevice();
    const size_t progressCalls = window.progress.size();

    PressUpdate();
    EXPECT_EQ(window.progress.size(), progressCalls);
    EXPECT_EQ(device.loads.size(), 1u);

    FlashCurrentFile();
    FlashCurrentFile();
    EXPECT_EQ(device.writesCompleted, (std::vector<LoadCall>{{dbFile, 1}, {voiceFile, 1}}));
    EXPECT_EQ(sequencer.updateState, UpdateState::DeviceReady);
    PressUpdate();
    EXPECT_EQ(device.loads.size(), 3u);
    EXPECT_EQ(sequencer.busy, 1);
}
