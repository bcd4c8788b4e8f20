// The course of whole runs: the order of the files, the alternate setting each
// is written to, how each row shows its phases, how the run ends, and what
// Update and the device's coming and going do along the way.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine_fixture.h"

TEST_F(EngineTest, RunErasesThenWritesEachFileInSlotOrderAndEndsReady) {
    GiveFiles(dbFile, voiceFile, fwFile);
    AttachDevice();
    PressUpdate();
    EXPECT_TRUE(face.RunInProgress());
    EXPECT_EQ(device.loads, (std::vector<LoadCall>{{dbFile, 1}}));
    EXPECT_EQ(device.RunningKind(), OperationKind::Erase);
    EXPECT_TRUE(PollRunning());
    EXPECT_EQ(clock.Pauses(), (std::vector<milliseconds>{milliseconds(400)}));

    Poll(30);
    EXPECT_EQ(face.LastProgress(0), (ProgressCall{0, Phase::Erasing, 30}));
    Poll(100);
    EXPECT_EQ(face.LastProgress(0), (ProgressCall{0, Phase::Erasing, 100}));
    EXPECT_EQ(device.writeLaunches, 1);
    EXPECT_EQ(device.RunningKind(), OperationKind::Write);

    Poll(50);
    EXPECT_EQ(face.LastProgress(0), (ProgressCall{0, Phase::Writing, 50}));
    Poll(100);
    FinishLaunch();
    EXPECT_EQ(face.LastProgress(0), (ProgressCall{0, Phase::Done, 100}));
    EXPECT_EQ(device.loads.back(), (LoadCall{voiceFile, 1}));
    EXPECT_TRUE(PollRunning());

    FlashCurrentFile();
    EXPECT_EQ(device.loads.back(), (LoadCall{fwFile, 0}));
    FlashCurrentFile();

    const std::vector<LoadCall> expected{{dbFile, 1}, {voiceFile, 1}, {fwFile, 0}};
    EXPECT_EQ(device.loads, expected);
    EXPECT_EQ(device.writesCompleted, expected);
    EXPECT_EQ(device.checks, (std::vector<std::string>{dbFile, voiceFile, fwFile}));
    EXPECT_EQ(device.stops, 3);
    EXPECT_FALSE(face.RunInProgress());
    EXPECT_EQ(LastResult(), RunResult::Written);
    EXPECT_FALSE(PollRunning());
    EXPECT_TRUE(face.messages.empty());
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(face.LastProgress(slot), (ProgressCall{slot, Phase::Done, 100}));
    }
    EXPECT_FALSE(device.HoldsAnything());
    EXPECT_EQ(face.updateEnabled, true);

    PressUpdate();
    EXPECT_EQ(device.loads.back(), (LoadCall{dbFile, 1}));
    EXPECT_TRUE(face.RunInProgress());
}

// A write that reads back what it wrote shows that phase in its row.
TEST_F(EngineTest, TheReadingBackShowsAsItsOwnPhase) {
    GiveFiles(dbFile, "", "");
    AttachDevice();
    PressUpdate();
    Poll(100);
    device.checking = true;
    Poll(80);
    EXPECT_EQ(face.LastProgress(0), (ProgressCall{0, Phase::Checking, 80}));
    EXPECT_EQ(engine.StepInProgress().English(), "the check of " + dbFile + " at 80 %");
}

TEST_F(EngineTest, DbAndFwWithoutVoiceSkipTheVoiceRow) {
    GiveFiles(dbFile, "", fwFile);
    AttachDevice();
    PressUpdate();
    Poll(40);
    FlashCurrentFile();
    EXPECT_EQ(device.loads.back(), (LoadCall{fwFile, 0}));
    Poll(60);
    FlashCurrentFile();

    EXPECT_EQ(device.loads, (std::vector<LoadCall>{{dbFile, 1}, {fwFile, 0}}));
    for (const ProgressCall& call : face.progress) {
        if (call.slot == VoiceSlot) {
            EXPECT_EQ(call, (ProgressCall{VoiceSlot, Phase::Waiting, 0}));
        }
    }
    EXPECT_EQ(face.LastProgress(FwSlot), (ProgressCall{FwSlot, Phase::Done, 100}));
    EXPECT_EQ(LastResult(), RunResult::Written);
    EXPECT_FALSE(face.RunInProgress());
    EXPECT_FALSE(device.HoldsAnything());
}

struct AlternateCase {
    const char* name;
    std::array<std::string, 3> files;
    std::vector<LoadCall> expectedLoads;
};

void PrintTo(const AlternateCase& alternate, std::ostream* out) {
    *out << alternate.name;
}

class AlternateSettingTest : public EngineTest,
                             public ::testing::WithParamInterface<AlternateCase> {};

TEST_P(AlternateSettingTest, FwSlotFileGoesToAlternateZero) {
    const AlternateCase& c = GetParam();
    GiveFiles(c.files[0], c.files[1], c.files[2]);
    AttachDevice();
    PressUpdate();
    while (face.RunInProgress()) {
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

TEST_F(EngineTest, EveryThreeDotsAreRemovedFromTheFileNames) {
    GiveFiles("ZORVELANT_K7_DB_1...05.dfu", "", "ZORVELANT_K7_FW_...1....dfu");
    AttachDevice();
    PressUpdate();
    EXPECT_EQ(device.checks,
              (std::vector<std::string>{"ZORVELANT_K7_DB_105.dfu", "ZORVELANT_K7_FW_1.dfu"}));
    EXPECT_EQ(device.checkAlternates, (std::vector<int>{1, 0}));
    EXPECT_EQ(device.loads.back(), (LoadCall{"ZORVELANT_K7_DB_105.dfu", 1}));
    FlashCurrentFile();
    EXPECT_EQ(device.loads.back(), (LoadCall{"ZORVELANT_K7_FW_1.dfu", 0}));
}

TEST_F(EngineTest, UpdateDuringARunDoesNothing) {
    GiveFiles(dbFile, voiceFile, "");
    AttachDevice();
    PressUpdate();
    Poll(40);
    const size_t progressCalls = face.progress.size();

    PressUpdate();
    EXPECT_EQ(face.progress.size(), progressCalls);
    Poll(100);
    Poll(10);
    PressUpdate();
    EXPECT_EQ(face.progress.size(), progressCalls + 2);

    EXPECT_EQ(device.loads.size(), 1u);
    EXPECT_TRUE(face.messages.empty());
    EXPECT_EQ(face.LastProgress(0), (ProgressCall{0, Phase::Writing, 10}));
    EXPECT_EQ(face.runsStarted, 1);
}

// Whatever moment of a run Update arrives at, it starts nothing, resets no
// row and shows nothing: while a file erases or writes, between the launch
// of the write and its first report, and while the device is away.
TEST_F(EngineTest, UpdateIsRefusedSilentlyUntilTheRunIsOver) {
    GiveFiles(dbFile, voiceFile, "");
    AttachDevice();
    PressUpdate();
    const size_t progressCalls = face.progress.size();
    const auto pressAndExpectNothing = [&](const char* moment) {
        SCOPED_TRACE(moment);
        const size_t before = face.progress.size();
        PressUpdate();
        EXPECT_EQ(face.progress.size(), before);
        EXPECT_EQ(device.loads.size(), 1u);
        EXPECT_EQ(face.runsStarted, 1);
    };
    pressAndExpectNothing("erasing");
    Poll(100);
    pressAndExpectNothing("write launched");
    Poll(20);
    pressAndExpectNothing("writing");
    LoseDevice();
    pressAndExpectNothing("device away");

    EXPECT_TRUE(face.messages.empty());
    EXPECT_EQ(face.progress.size(), progressCalls + 1 + 1);
    EXPECT_TRUE(face.RunInProgress());
}

TEST_F(EngineTest, UpdateFollowsTheDeviceAndTheRowsGoBackWhenItGoesOutsideARun) {
    GiveFiles(dbFile, "", "");
    EXPECT_FALSE(face.updateEnabled.has_value());
    AttachDevice();
    EXPECT_EQ(face.updateEnabled, true);

    PressUpdate();
    FlashCurrentFile();
    EXPECT_EQ(LastResult(), RunResult::Written);
    const size_t progressCalls = face.progress.size();

    LoseDevice();
    EXPECT_EQ(face.updateEnabled, false);
    ExpectRowsReset(progressCalls);

    // The watcher's checks that find the same again change nothing.
    face.updateEnabled.reset();
    LoseDevice();
    EXPECT_FALSE(face.updateEnabled.has_value());
    EXPECT_EQ(face.progress.size(), progressCalls + 3);
    AttachDevice();
    EXPECT_EQ(face.updateEnabled, true);
}

// During a run the button follows the device too, and the rows stay as the
// run leaves them: the run itself decides what they show.
TEST_F(EngineTest, TheDeviceGoingDuringARunDisablesUpdateAndStopsTheOperation) {
    GiveFiles(dbFile, voiceFile, "");
    AttachDevice();
    PressUpdate();
    Poll(40);
    const size_t progressCalls = face.progress.size();
    LoseDevice();
    EXPECT_EQ(face.updateEnabled, false);
    EXPECT_EQ(face.progress.size(), progressCalls);
    EXPECT_EQ(device.RunningKind(), OperationKind::Other);
    EXPECT_TRUE(face.RunInProgress());
}

// A device back while it is waited for restarts the run from its first file;
// once that run is over, Update starts the next one.
TEST_F(EngineTest, ADeviceBackInTimeRestartsTheRunAndUpdateWorksAfterIt) {
    GiveFiles(dbFile, voiceFile, "");
    AttachDevice();
    PressUpdate();
    Poll(40);
    LoseDevice();
    AttachDevice();
    FinishLaunch();
    EXPECT_EQ(device.loads, (std::vector<LoadCall>{{dbFile, 1}, {dbFile, 1}}));
    EXPECT_TRUE(face.RunInProgress());

    FlashCurrentFile();
    FlashCurrentFile();
    EXPECT_EQ(device.writesCompleted, (std::vector<LoadCall>{{dbFile, 1}, {voiceFile, 1}}));
    EXPECT_EQ(LastResult(), RunResult::Written);
    PressUpdate();
    EXPECT_EQ(device.loads.size(), 4u);
    EXPECT_TRUE(face.RunInProgress());
}

// The scan is posted at start and runs on the engine's thread, before
// anything the user can press.
TEST_F(EngineTest, StartScansTheFolderOnTheEnginesThread) {
    folder.Hold({dbFile});
    engine.Start();
    EXPECT_EQ(face.fileShows, 0);
    loop.RunQueuedTasks();
    EXPECT_EQ(face.fileShows, 1);
    EXPECT_EQ(face.found, (std::array<bool, 3>{true, false, false}));
    EXPECT_EQ(face.revision[DbSlot], "105");
    EXPECT_EQ(face.modelLabel, "K7");
}
