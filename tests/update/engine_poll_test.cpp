// The status poll: completion at exactly 100, stall detection and the restart
// it causes, the loss of the device, and failed status queries and relaunches.
// Each ends with the device side told to let go of what the file held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "update/run_messages.h"

namespace update {

// The erase and the write, as the cases are named.
static void PrintTo(RunStep step, std::ostream* out) {
    *out << (step == RunStep::Erase ? "Erase" : "Write");
}

}  // namespace update

namespace {

OperationKind kindOf(RunStep step) {
    return step == RunStep::Erase ? OperationKind::Erase : OperationKind::Write;
}

Phase phaseOf(RunStep step) {
    return step == RunStep::Erase ? Phase::Erasing : Phase::Writing;
}

struct StallCase {
    const char* name;
    RunStep step;
    int unchangedPolls;
    bool abandoned;
};

void PrintTo(const StallCase& stall, std::ostream* out) {
    *out << stall.name;
}

}  // namespace

class StallTest : public EngineTest, public ::testing::WithParamInterface<StallCase> {};

// The write's first report equals the last erase percent recorded, so in the
// write the count starts with it: the percent and the count carry over.
TEST_P(StallTest, TheAttemptIsAbandonedOnThe102ndUnchangedPoll) {
    const StallCase& c = GetParam();
    GiveFiles(dbFile, "", fwFile);
    AttachDevice();
    PressUpdate();
    int unchangedPercent = 0;
    if (c.step == RunStep::Write) {
        unchangedPercent = 20;
        Poll(20);
        Poll(100);
    }
    for (int poll = 0; poll < c.unchangedPolls; ++poll) {
        Poll(unchangedPercent);
    }
    FinishLaunch();

    if (!c.abandoned) {
        EXPECT_EQ(device.loads.size(), 1u);
        EXPECT_TRUE(PollRunning());
        EXPECT_EQ(device.RunningKind(), kindOf(c.step));
        EXPECT_EQ(face.LastProgress(0), (ProgressCall{0, phaseOf(c.step), unchangedPercent}));
        EXPECT_TRUE(log.EventsWith("failed").empty());
        return;
    }
    // Restarted from the first file, with the abandoned images freed.
    EXPECT_EQ(device.loads, (std::vector<LoadCall>{{dbFile, 1}, {dbFile, 1}}));
    ExpectRowsReset(face.progress.size() - 3);
    EXPECT_TRUE(face.RunInProgress());
    EXPECT_EQ(face.runsStarted, 1);
    EXPECT_TRUE(PollRunning());
    EXPECT_EQ(device.stops, 1);
    EXPECT_EQ(device.RunningKind(), OperationKind::Erase);
    EXPECT_TRUE(face.messages.empty());
    const std::string percent = std::to_string(unchangedPercent) + " %";
    EXPECT_EQ(
        log.EventsWith("failed"),
        (std::vector<std::string>{dbFile + ": the " + stepName(c.step) + " failed at " + percent +
                                  " after 0.00 s: no progress for 10 s at " + percent}));
    EXPECT_EQ(log.EventsWith("starts again"), (std::vector<std::string>{RestartEvent(1)}));

    // The new attempt counts afresh from 0 %: it too is abandoned on its
    // 102nd unchanged poll, not before.
    for (int poll = 0; poll < 101; ++poll) {
        Poll(0);
    }
    EXPECT_EQ(device.loads.size(), 2u);
    EXPECT_EQ(face.LastProgress(0), (ProgressCall{0, Phase::Erasing, 0}));
    Poll(0);
    FinishLaunch();
    EXPECT_EQ(device.loads.size(), 3u);
    EXPECT_EQ(log.EventsWith("starts again").back(), RestartEvent(2));
}

INSTANTIATE_TEST_SUITE_P(Polls, StallTest,
                         ::testing::Values(StallCase{"Erase101", RunStep::Erase, 101, false},
                                           StallCase{"Erase102", RunStep::Erase, 102, true},
                                           StallCase{"Write101", RunStep::Write, 101, false},
                                           StallCase{"Write102", RunStep::Write, 102, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The change starts the count anew: 101 unchanged polls after it are waited
// for again.
TEST_F(EngineTest, AChangeOnThe102ndPollStillCountsAsProgress) {
    GiveFiles(dbFile, "", "");
    AttachDevice();
    PressUpdate();
    Poll(5);
    for (int poll = 0; poll < 101; ++poll) {
        Poll(5);
    }
    Poll(6);
    for (int poll = 0; poll < 101; ++poll) {
        Poll(6);
    }
    EXPECT_EQ(face.LastProgress(0), (ProgressCall{0, Phase::Erasing, 6}));
    EXPECT_EQ(device.loads.size(), 1u);
    EXPECT_TRUE(PollRunning());
    EXPECT_TRUE(log.EventsWith("failed").empty());
}

// Two unchanged erase polls at 40 % count on in the write that reports 40 %
// again: its 100th poll at 40 % is the 102nd unchanged one.
TEST_F(EngineTest, TheCountOfUnchangedPollsCarriesFromEraseToWrite) {
    GiveFiles(dbFile, "", "");
    AttachDevice();
    PressUpdate();
    Poll(40);
    Poll(40);
    Poll(40);
    Poll(100);
    for (int poll = 0; poll < 99; ++poll) {
        Poll(40);
    }
    EXPECT_EQ(face.LastProgress(0), (ProgressCall{0, Phase::Writing, 40}));
    EXPECT_EQ(device.RunningKind(), OperationKind::Write);
    EXPECT_EQ(device.loads.size(), 1u);

    Poll(40);
    FinishLaunch();
    EXPECT_EQ(device.loads.size(), 2u);
    EXPECT_EQ(
        log.EventsWith("failed"),
        (std::vector<std::string>{dbFile + ": the write failed at 40 % after 0.00 s: no progress "
                                           "for 10 s at 40 %"}));
}

TEST_F(EngineTest, OnlyExactly100CompletesAnEraseOrAWrite) {
    GiveFiles(dbFile, "", fwFile);
    AttachDevice();
    PressUpdate();
    for (int percent : {99, 101, 150, 255}) {
        Poll(percent);
        EXPECT_EQ(face.LastProgress(0), (ProgressCall{0, Phase::Erasing, percent}));
    }
    EXPECT_EQ(device.writeLaunches, 0);
    EXPECT_EQ(device.RunningKind(), OperationKind::Erase);

    Poll(100);
    EXPECT_EQ(device.RunningKind(), OperationKind::Write);
    for (int percent : {101, 200}) {
        Poll(percent);
        EXPECT_EQ(face.LastProgress(0), (ProgressCall{0, Phase::Writing, percent}));
    }
    EXPECT_EQ(device.loads.size(), 1u);
    EXPECT_TRUE(device.writesCompleted.empty());
    Poll(100);
    FinishLaunch();
    EXPECT_EQ(device.loads.back(), (LoadCall{fwFile, 0}));
    EXPECT_EQ(device.writesCompleted, (std::vector<LoadCall>{{dbFile, 1}}));
}

class DeviceLostTest : public EngineTest, public ::testing::WithParamInterface<RunStep> {
protected:
    // The first file written, the voice file's erase at 30 % or its write at
    // 50 %, as the case goes.
    void RunIntoTheVoiceFile() {
        AttachDevice();
        PressUpdate();
        FlashCurrentFile();
        Poll(30);
        if (GetParam() == RunStep::Write) {
            Poll(100);
            Poll(50);
        }
    }

    std::string Where() const {
        return GetParam() == RunStep::Write ? "the write of " + voiceFile + " at 50 %"
                                            : "the erase of " + voiceFile + " at 30 %";
    }
};

TEST_P(DeviceLostTest, RunEndsAndTheNextStartsFromTheFirstFile) {
    GiveFiles(dbFile, voiceFile, fwFile);
    RunIntoTheVoiceFile();
    ASSERT_EQ(device.loads.back(), (LoadCall{voiceFile, 1}));
    const int stopsBefore = device.stops;

    // The watcher's news stops what ran at once; the run then waits for the
    // device over the watcher's next checks.
    const size_t progressCalls = face.progress.size();
    LoseDevice();
    EXPECT_EQ(device.stops, stopsBefore + 1);
    EXPECT_FALSE(device.HoldsAnything());
    EXPECT_TRUE(PollRunning());
    EXPECT_TRUE(face.messages.empty());
    EXPECT_EQ(
        log.EventsWith("the device was lost during " + Where() + "; waiting for it to come back")
            .size(),
        1u);
    EXPECT_EQ(WaitForTheLostDevice(), 6);
    EXPECT_FALSE(PollRunning());
    ExpectRowsReset(progressCalls);
    EXPECT_EQ(face.progress.size(), progressCalls + 3);
    EXPECT_FALSE(face.RunInProgress());
    EXPECT_EQ(LastResult(), RunResult::DeviceLost);
    EXPECT_FALSE(device.held);
    // Not back: the box says which file and step, and what the device holds.
    EXPECT_EQ(face.messages,
              (std::vector<std::string>{lostDeviceMessage(Words(Where()), true).English()}));
    EXPECT_EQ(face.runEnds.back().cause, lostDeviceMessage(Words(Where()), true).English());
    EXPECT_EQ(log.EventsWith("update run ended: the device was lost during " + Where() +
                             " and did not come back; it holds a partial update")
                  .size(),
              1u);
    EXPECT_EQ(face.updateEnabled, false);

    AttachDevice();
    EXPECT_EQ(face.updateEnabled, true);
    PressUpdate();
    EXPECT_EQ(device.loads.back(), (LoadCall{dbFile, 1}));
    EXPECT_EQ(device.RunningKind(), OperationKind::Erase);
    EXPECT_TRUE(PollRunning());
    EXPECT_TRUE(face.RunInProgress());
}

// Back within the wait, as after a short break in the cable, the run starts
// again from its first file by itself; what is in place is not redone by the
// device side.
TEST_P(DeviceLostTest, ADeviceBackWithinTheWaitStartsTheRunAgain) {
    GiveFiles(dbFile, voiceFile, "");
    RunIntoTheVoiceFile();
    LoseDevice();
    engine.Tick();
    engine.Tick();
    AttachDevice();
    FinishLaunch();
    EXPECT_TRUE(face.messages.empty());
    EXPECT_TRUE(face.RunInProgress());
    EXPECT_EQ(log.EventsWith("starts again"), (std::vector<std::string>{RestartEvent(1)}));
    EXPECT_EQ(device.loads.back(), (LoadCall{dbFile, 1}));
    EXPECT_EQ(device.RunningKind(), OperationKind::Erase);
    // Held again before the first file of the new attempt, never let go of.
    EXPECT_EQ(device.holds, 3);
    EXPECT_EQ(device.releases, 0);
    EXPECT_EQ(log.EventsWith("the device was lost during " + Where() + " and came back").size(),
              1u);
    while (face.RunInProgress()) {
        FlashCurrentFile();
    }
    EXPECT_TRUE(face.messages.empty());
    EXPECT_EQ(LastResult(), RunResult::Written);
    EXPECT_EQ(device.writesCompleted.back(), (LoadCall{voiceFile, 1}));
}

INSTANTIATE_TEST_SUITE_P(Steps, DeviceLostTest, ::testing::Values(RunStep::Erase, RunStep::Write),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

TEST_F(EngineTest, AFailedStatusQueryCountsAsAnUnchangedPoll) {
    GiveFiles(dbFile, "", "");
    AttachDevice();
    PressUpdate();
    Poll(30);
    device.failStatusQuery = true;
    for (int poll = 0; poll < 101; ++poll) {
        engine.Tick();
    }
    EXPECT_EQ(face.LastProgress(0), (ProgressCall{0, Phase::Erasing, 30}));
    EXPECT_EQ(device.loads.size(), 1u);
    EXPECT_TRUE(log.EventsWith("failed").empty());

    engine.Tick();
    FinishLaunch();
    EXPECT_EQ(device.loads.size(), 2u);
    EXPECT_EQ(device.stops, 1);
    EXPECT_EQ(device.RunningKind(), OperationKind::Erase);
    EXPECT_EQ(log.EventsWith("no progress for 10 s at 30 %").size(), 1u);
}

// The loss comes from the watcher, so a status that cannot be had does not
// hide it: the run waits for the device and ends.
TEST_F(EngineTest, DeviceLossEndsTheRunEvenWhenTheStatusQueryFails) {
    GiveFiles(dbFile, "", "");
    AttachDevice();
    PressUpdate();
    Poll(100);
    Poll(10);
    device.failStatusQuery = true;
    engine.Tick();
    LoseDevice();
    EXPECT_EQ(device.stops, 1);
    WaitForTheLostDevice();
    EXPECT_FALSE(PollRunning());
    EXPECT_EQ(LastResult(), RunResult::DeviceLost);
    EXPECT_EQ(
        face.messages,
        (std::vector<std::string>{
            lostDeviceMessage(Words("the write of " + dbFile + " at 10 %"), true).English()}));
    EXPECT_EQ(device.stops, 1);
    EXPECT_FALSE(device.HoldsAnything());
    EXPECT_FALSE(device.held);
}

// An operation that failed because the device went away is a lost device
// even before the watcher has noticed: the run waits for it, and is not
// counted as a failed attempt.
TEST_F(EngineTest, AnOperationEndedByTheDevicesDepartureIsALostDevice) {
    GiveFiles(dbFile, "", "");
    AttachDevice();
    PressUpdate();
    Poll(100);
    Poll(20);
    device.failEvery[OperationKind::Write] = "writing at 0x90000800: the device is gone";
    device.failsAsGone = true;
    Poll(20);
    EXPECT_EQ(log.EventsWith("the device was lost during the write of " + dbFile +
                             " at 20 %; waiting for it to come back")
                  .size(),
              1u);
    LoseDevice();
    WaitForTheLostDevice();
    EXPECT_EQ(
        face.messages,
        (std::vector<std::string>{
            lostDeviceMessage(Words("the write of " + dbFile + " at 20 %"), true).English()}));
    EXPECT_EQ(LastResult(), RunResult::DeviceLost);
    EXPECT_TRUE(log.EventsWith("failed").empty());
}

TEST_F(EngineTest, AFailedRelaunchRestartsTheRun) {
    GiveFiles(dbFile, voiceFile, "");
    AttachDevice();
    PressUpdate();
    FlashCurrentFile();
    device.failLaunch = true;
    Poll(100);
    FinishLaunch();

    EXPECT_EQ(device.loads.back(), (LoadCall{dbFile, 1}));
    EXPECT_EQ(device.loads.size(), 3u);
    EXPECT_TRUE(PollRunning());
    EXPECT_EQ(device.writeLaunches, 2);
    EXPECT_EQ(device.RunningKind(), OperationKind::Erase);
    EXPECT_EQ(log.EventsWith("the write could not be started: write launch").size(), 1u);
}

TEST_F(EngineTest, AnEraseDoneWithoutAWriteImageRestartsTheRun) {
    GiveFiles(dbFile, "", "");
    device.withoutWriteImage = true;
    AttachDevice();
    PressUpdate();
    Poll(100);
    FinishLaunch();

    EXPECT_EQ(device.writeLaunches, 1);
    EXPECT_EQ(device.stops, 1);
    EXPECT_EQ(device.loads.size(), 2u);
    EXPECT_EQ(device.RunningKind(), OperationKind::Erase);
    EXPECT_TRUE(PollRunning());
    Poll(10);
    EXPECT_EQ(face.LastProgress(0), (ProgressCall{0, Phase::Erasing, 10}));
}

// Before any report has come, a failed query stands on the erase just
// launched at 0 %, and counts as unchanged from the start.
TEST_F(EngineTest, AFailedFirstQueryStandsOnTheLaunchedErase) {
    GiveFiles(dbFile, "", "");
    AttachDevice();
    PressUpdate();
    device.failStatusQuery = true;
    const size_t progressCalls = face.progress.size();

    engine.Tick();
    EXPECT_EQ(face.progress.size(), progressCalls + 1);
    EXPECT_EQ(face.LastProgress(0), (ProgressCall{0, Phase::Erasing, 0}));
    for (int poll = 0; poll < 100; ++poll) {
        engine.Tick();
    }
    EXPECT_EQ(device.loads.size(), 1u);
    engine.Tick();
    FinishLaunch();
    EXPECT_EQ(device.loads.size(), 2u);
    EXPECT_EQ(log.EventsWith("failed"),
              (std::vector<std::string>{dbFile +
                                        ": the erase failed at 0 % after 0.00 s: no progress for "
                                        "10 s at 0 %"}));
}
