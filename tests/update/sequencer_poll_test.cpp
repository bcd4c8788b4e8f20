// The status poll: completion at exactly 100, stall detection and the restart
// it causes, the loss of the device, and failed status queries and relaunches.
// Each ends with the device side told to let go of what the file held.
#include <gtest/gtest.h>

#include <vector>

#include "sequencer_fixture.h"

namespace {

// Feeds percentages to the sequencer one poll at a time and reads the outcome from its snapshot,
// the window's progress calls and the device's counters. A file is erased and then written, and
// each phase ends on a 100, so a test chooses where it stands by how many it has sent: none for
// the erase, one for the write, two for the next file. The step from erase to write happens inside
// the poll itself, whereas a next file or a restarted run is launched by the worker, so
// FinishLaunch must follow the poll that causes it.
enum class Phase { Erase, Write };

// Also used as a test name suffix, so the strings must stay plain letters, digits or underscores.
const char* nameOf(Phase phase) {
    return phase == Phase::Erase ? "Erase" : "Write";
}

void PrintTo(Phase phase, std::ostream* out) {
    *out << nameOf(phase);
}

struct StallCase {
    const char* name;
    Phase phase;
    // Polls that repeat the recorded percent; the poll that first recorded it is not among them.
    int unchangedPolls;
    bool abandoned;
};

void PrintTo(const StallCase& stall, std::ostream* out) {
    *out << stall.name;
}

}  // namespace

class StallTest : public SequencerTest, public ::testing::WithParamInterface<StallCase> {};

// The write's first report equals the last erase percent recorded, so in the
// write phase the count starts with it: lastPercent and stallTicks carry over.
TEST_P(StallTest, RunIsAbandonedOnThe102ndUnchangedPoll) {
    const StallCase& c = GetParam();
    GiveFiles(dbFile, "", fwFile);
    AttachDevice();
    PressUpdate();
    // A run starts with a last percent of 0, so in the erase phase even the first report of 0 is
    // an unchanged poll: 101 of them give 101 stall ticks.
    int unchangedPercent = 0;
    if (c.phase == Phase::Write) {
        unchangedPercent = 20;
        Poll(20);
        Poll(100);
    }
    for (int poll = 0; poll < c.unchangedPolls; ++poll) {
        Poll(unchangedPercent);
    }
    FinishLaunch();

    if (!c.abandoned) {
        EXPECT_EQ(Seen().stallTicks, c.unchangedPolls);
        EXPECT_EQ(device.loads.size(), 1u);
        EXPECT_TRUE(PollRunning());
        EXPECT_EQ(window.LastProgress(0)->percent, unchangedPercent);
        return;
    }
    // Restarted from the first file, with the abandoned images freed.
    EXPECT_EQ(device.loads, (std::vector<LoadCall>{{dbFile, 1}, {dbFile, 1}}));
    // Nothing has been polled since the restart, so the last three progress calls must be its row
    // reset.
    ExpectRowsReset(window.progress.size() - 3);
    EXPECT_TRUE(Seen().busy);
    EXPECT_EQ(Seen().currentSlot, 0);
    EXPECT_EQ(Seen().stallTicks, 0);
    EXPECT_EQ(Seen().lastPercent, 0);
    EXPECT_EQ(Seen().updateState, UpdateState::Erasing);
    EXPECT_TRUE(PollRunning());
    EXPECT_EQ(device.stops, 1);
    // In the write phase too, the restart goes back to erasing instead of resuming the write.
    EXPECT_EQ(device.RunningKind(), OperationKind::Erase);
    EXPECT_TRUE(window.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Polls, StallTest,
                         ::testing::Values(StallCase{"Erase101", Phase::Erase, 101, false},
                                           StallCase{"Erase102", Phase::Erase, 102, true},
                                           StallCase{"Write101", Phase::Write, 101, false},
                                           StallCase{"Write102", Phase::Write, 102, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequencerTest, AChangeOnThe102ndPollStillCountsAsProgress) {
    GiveFiles(dbFile, "", "");
    AttachDevice();
    PressUpdate();
    // Differs from the starting 0, so it is recorded and leaves the ticks at 0. The loop then
    // brings them to 101, and one more 5 would give up the run; the 6 sets them back to 0.
    Poll(5);
    for (int poll = 0; poll < 101; ++poll) {
        Poll(5);
    }
    Poll(6);
    EXPECT_EQ(Seen().lastPercent, 6);
    EXPECT_EQ(Seen().stallTicks, 0);
    EXPECT_EQ(device.loads.size(), 1u);
    EXPECT_TRUE(PollRunning());
}

TEST_F(SequencerTest, LastPercentAndStallTicksCarryFromEraseToWrite) {
    GiveFiles(dbFile, "", "");
    AttachDevice();
    PressUpdate();
    // The first 40 is a change and gives 0 ticks, the next two give 1 and 2.
    Poll(40);
    Poll(40);
    Poll(40);
    EXPECT_EQ(Seen().stallTicks, 2);
    // The 100 that ends the erase is neither recorded nor counted, so the write's first 40 makes
    // the third tick and only 41 clears them.
    Poll(100);
    EXPECT_EQ(Seen().lastPercent, 40);
    EXPECT_EQ(Seen().stallTicks, 2);
    Poll(40);
    EXPECT_EQ(Seen().updateState, UpdateState::Writing);
    EXPECT_EQ(Seen().stallTicks, 3);
    Poll(41);
    EXPECT_EQ(Seen().lastPercent, 41);
    EXPECT_EQ(Seen().stallTicks, 0);
}

TEST_F(SequencerTest, OnlyExactly100CompletesAnEraseOrAWrite) {
    GiveFiles(dbFile, "", fwFile);
    AttachDevice();
    PressUpdate();
    // Values above 100 must not be taken for completion, and they reach the window as reported,
    // without being clamped. Each differs from the one before, so no stall builds up.
    for (int percent : {99, 101, 150, 255}) {
        Poll(percent);
        EXPECT_EQ(window.LastProgress(0), (ProgressCall{0, percent, eraseBarColor, ""}));
    }
    EXPECT_EQ(device.writeLaunches, 0);
    EXPECT_EQ(device.RunningKind(), OperationKind::Erase);

    Poll(100);
    EXPECT_EQ(device.RunningKind(), OperationKind::Write);
    for (int percent : {101, 200}) {
        Poll(percent);
    }
    EXPECT_EQ(Seen().currentSlot, DbSlot);
    EXPECT_TRUE(device.writesCompleted.empty());
    Poll(100);
    FinishLaunch();
    // The voice slot is empty and is skipped.
    EXPECT_EQ(Seen().currentSlot, FwSlot);
    EXPECT_EQ(device.writesCompleted, (std::vector<LoadCall>{{dbFile, 1}}));
}

class DeviceLostTest : public SequencerTest, public ::testing::WithParamInterface<Phase> {
protected:
    // The first file written, the voice file's erase at 30 % or its write at
    // 50 %, as the case goes.
    void RunIntoTheVoiceFile() {
        AttachDevice();
        PressUpdate();
        FlashCurrentFile();
        Poll(30);
        if (GetParam() == Phase::Write) {
            Poll(100);
            Poll(50);
        }
    }
};

TEST_P(DeviceLostTest, RunEndsAndTheNextStartsFromTheFirstFile) {
    GiveFiles(dbFile, voiceFile, fwFile);
    RunIntoTheVoiceFile();
    ASSERT_EQ(Seen().currentSlot, VoiceSlot);
    const int stopsBefore = device.stops;

    LoseDevice();
    const size_t progressCalls = window.progress.size();
    // The first poll after the loss stops what ran; the run then waits for
    // the device over the watcher's next checks.
    sequencer.PollStatus();
    EXPECT_EQ(device.stops, stopsBefore + 1);
    EXPECT_FALSE(device.HoldsAnything());
    EXPECT_TRUE(PollRunning());
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(WaitForTheLostDevice(), 6);
    EXPECT_FALSE(PollRunning());
    EXPECT_EQ(Seen().currentSlot, 0);
    ExpectRowsReset(progressCalls);
    EXPECT_EQ(window.progress.size(), progressCalls + 3);
    EXPECT_FALSE(Seen().busy);
    EXPECT_FALSE(device.held);
    // Not back: the box says which file and step, and what the device holds.
    const std::string where = GetParam() == Phase::Write ? "the write of " + voiceFile + " at 50 %"
                                                         : "the erase of " + voiceFile + " at 30 %";
    EXPECT_EQ(window.messages, (std::vector<std::string>{lostDeviceMessage(where)}));
    EXPECT_EQ(log.EventsWith("update run ended: the device was lost during " + where +
                             " and did not come back; it holds a partial update")
                  .size(),
              1u);

    sequencer.MirrorState();
    EXPECT_EQ(window.updateEnabled, false);

    AttachDevice();
    EXPECT_EQ(window.updateEnabled, true);
    PressUpdate();
    EXPECT_EQ(device.loads.back(), (LoadCall{dbFile, 1}));
    EXPECT_EQ(Seen().updateState, UpdateState::Erasing);
}

// Back within the wait, as after a short break in the cable, the run starts
// again from its first file by itself; what is in place is not redone by the
// device side.
TEST_P(DeviceLostTest, ADeviceBackWithinTheWaitStartsTheRunAgain) {
    GiveFiles(dbFile, voiceFile, "");
    RunIntoTheVoiceFile();
    LoseDevice();
    sequencer.PollStatus();
    sequencer.PollStatus();
    AttachDevice();
    sequencer.PollStatus();
    FinishLaunch();
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(Seen().busy);
    EXPECT_EQ(Seen().failuresInARow, 1);
    EXPECT_EQ(device.loads.back(), (LoadCall{dbFile, 1}));
    // Held again before the first file of the new attempt, never let go of.
    EXPECT_EQ(device.holds, 3);
    EXPECT_EQ(device.releases, 0);
    EXPECT_EQ(log.EventsWith("and came back").size(), 1u);
    while (Seen().busy) {
        FlashCurrentFile();
    }
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(device.writesCompleted.back(), (LoadCall{voiceFile, 1}));
}

INSTANTIATE_TEST_SUITE_P(Phases, DeviceLostTest, ::testing::Values(Phase::Erase, Phase::Write),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

TEST_F(SequencerTest, AFailedStatusQueryCountsAsAnUnchangedPoll) {
    GiveFiles(dbFile, "", "");
    AttachDevice();
    PressUpdate();
    Poll(30);
    device.failStatusQuery = true;
    for (int poll = 0; poll < 101; ++poll) {
        // Calls the sequencer directly, as there is no new percent to set. Each failed query adds
        // a tick and redraws the last known 30, so 101 leave the run alive and the one after the
        // checks restarts it.
        sequencer.PollStatus();
    }
    EXPECT_EQ(Seen().stallTicks, 101);
    EXPECT_EQ(window.LastProgress(0), (ProgressCall{0, 30, eraseBarColor, ""}));
    EXPECT_EQ(Seen().updateState, UpdateState::Erasing);
    EXPECT_EQ(device.loads.size(), 1u);

    sequencer.PollStatus();
    FinishLaunch();
    EXPECT_EQ(device.loads.size(), 2u);
    EXPECT_EQ(device.stops, 1);
    EXPECT_EQ(device.RunningKind(), OperationKind::Erase);
}

TEST_F(SequencerTest, DeviceLossEndsTheRunEvenWhenTheStatusQueryFails) {
    GiveFiles(dbFile, "", "");
    AttachDevice();
    PressUpdate();
    Poll(100);
    Poll(10);
    device.failStatusQuery = true;
    LoseDevice();
    sequencer.PollStatus();
    EXPECT_EQ(device.stops, 1);
    WaitForTheLostDevice();
    EXPECT_FALSE(PollRunning());
    EXPECT_EQ(Seen().currentSlot, 0);
    EXPECT_EQ(device.stops, 1);
    EXPECT_FALSE(device.HoldsAnything());
}

// An operation that failed because the device went away is a lost device
// even before the watcher has noticed: the run waits for it, and is not
// counted as a failed attempt.
TEST_F(SequencerTest, AnOperationEndedByTheDevicesDepartureIsALostDevice) {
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
    EXPECT_EQ(window.messages,
              (std::vector<std::string>{lostDeviceMessage("the write of " + dbFile + " at 20 %")}));
    EXPECT_TRUE(log.EventsWith("failed").empty());
}

TEST_F(SequencerTest, AFailedRelaunchRestartsTheRun) {
    GiveFiles(dbFile, voiceFile, "");
    AttachDevice();
    PressUpdate();
    FlashCurrentFile();
    device.failLaunch = true;
    // Ends the voice file's erase, and launching its write then fails. Loads are the first file,
    // the voice file and the first file again, which makes 3.
    Poll(100);
    FinishLaunch();

    EXPECT_EQ(device.loads.back(), (LoadCall{dbFile, 1}));
    EXPECT_EQ(device.loads.size(), 3u);
    EXPECT_EQ(Seen().currentSlot, 0);
    EXPECT_TRUE(PollRunning());
    // One write launch for the first file and the failed one for the voice file, which is counted
    // too.
    EXPECT_EQ(device.writeLaunches, 2);
    EXPECT_EQ(device.RunningKind(), OperationKind::Erase);
}

TEST_F(SequencerTest, AnEraseDoneWithoutAWriteImageRestartsTheRun) {
    GiveFiles(dbFile, "", "");
    device.withoutWriteImage = true;
    AttachDevice();
    PressUpdate();
    Poll(100);
    FinishLaunch();

    // The attempt is counted even though there was no image to write.
    EXPECT_EQ(device.writeLaunches, 1);
    EXPECT_EQ(device.stops, 1);
    EXPECT_EQ(device.loads.size(), 2u);
    EXPECT_EQ(device.RunningKind(), OperationKind::Erase);
    EXPECT_EQ(Seen().updateState, UpdateState::Erasing);
}

TEST_F(SequencerTest, AFailedFirstQueryStandsOnTheLaunchedErase) {
    GiveFiles(dbFile, "", "");
    AttachDevice();
    PressUpdate();
    device.failStatusQuery = true;
    // Losing and finding the device between two polls leaves the run going but sets the state to
    // DeviceReady, so the Erasing expected below can only come from the poll.
    LoseDevice();
    AttachDevice();
    ASSERT_EQ(Seen().updateState, UpdateState::DeviceReady);
    const size_t progressCalls = window.progress.size();

    sequencer.PollStatus();
    EXPECT_EQ(Seen().updateState, UpdateState::Erasing);
    EXPECT_EQ(window.progress.size(), progressCalls + 1);
    // With no report yet to fall back on, the poll draws the launched erase at 0 and counts its
    // first stall tick.
    EXPECT_EQ(window.LastProgress(0), (ProgressCall{0, 0, eraseBarColor, ""}));
    EXPECT_EQ(Seen().stallTicks, 1);
}
