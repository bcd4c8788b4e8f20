// Start and the device watcher: what each device check does to the state,
// first with the watcher's own thread stepped pause by pause with a clock the
// test holds, then check by check against every state of a run; and that
// stopping does not wait for a pause to run out.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

#include "sequencer_fixture.h"

class DeviceWatcherTest : public ::testing::Test {
protected:
    UpdateFolder folder;
    FakeWindow window;
    FakeDevice device;
    SteppedClock clock;
    FakeRunLog log;
    UpdateSequencer sequencer{window, device, clock, log, folder.Path()};
};

TEST_F(DeviceWatcherTest, StartBeginsWithoutADeviceAndStartsTimersAndWatcher) {
    sequencer.Start();
    const SequencerSnapshot seen = sequencer.Snapshot();
    EXPECT_EQ(seen.updateState, UpdateState::NoDevice);
    EXPECT_EQ(seen.shownState, UpdateState::NoDevice);
    EXPECT_FALSE(seen.busy);
    EXPECT_EQ(seen.currentSlot, 0);
    EXPECT_TRUE(seen.watcherRunning);
    EXPECT_TRUE(seen.currentFile.empty());
    EXPECT_EQ(seen.slotFile, (std::array<std::string, 3>{}));
    EXPECT_TRUE(window.TimerRunning(TimerId::StateMirrorTimer));
    EXPECT_TRUE(window.TimerRunning(TimerId::FileScanTimer));
    EXPECT_FALSE(window.TimerRunning(TimerId::StatusPollTimer));
    EXPECT_TRUE(clock.AwaitPauses(1));
}

TEST_F(DeviceWatcherTest, TheWatcherChecksBetweenTwoPausesOf100Ms) {
    struct Step {
        bool present;
        UpdateState after;
    };
    const std::vector<Step> steps{
        {true, UpdateState::DeviceReady}, {true, UpdateState::DeviceReady},
        {false, UpdateState::NoDevice},   {false, UpdateState::NoDevice},
        {true, UpdateState::DeviceReady},
    };
    sequencer.Start();
    ASSERT_TRUE(clock.AwaitPauses(1));
    size_t pauses = 1;
    for (const Step& step : steps) {
        device.present = step.present;
        clock.Release(1);
        ASSERT_TRUE(clock.AwaitPauses(++pauses));
        EXPECT_EQ(sequencer.Snapshot().updateState, step.after) << "present " << step.present;
        clock.Release(1);
        ASSERT_TRUE(clock.AwaitPauses(++pauses));
    }
    EXPECT_EQ(device.Locked([&] { return device.presenceChecks; }), static_cast<int>(steps.size()));
    EXPECT_EQ(device.Locked([&] { return device.descriptions; }),
              (std::set<std::string>{"STM Device in DFU Mode"}));
    for (milliseconds pause : clock.Pauses()) {
        EXPECT_EQ(pause, milliseconds(100));
    }
}

TEST_F(DeviceWatcherTest, StopEndsTheWatcherInTheMiddleOfAPause) {
    sequencer.Start();
    ASSERT_TRUE(clock.AwaitPauses(1));
    sequencer.Stop();
    EXPECT_FALSE(sequencer.Snapshot().watcherRunning);
    EXPECT_EQ(device.Locked([&] { return device.presenceChecks; }), 0);

    // Stopped for good: Update no longer starts a worker.
    folder.Hold({"ZORVELANT_K7_DB_1.dfu"});
    sequencer.ScanUpdateFiles();
    sequencer.CheckDevicePresence();
    sequencer.OnUpdateCommand();
    sequencer.WaitForLoadAndLaunch();
    EXPECT_TRUE(device.checks.empty());
}

// A check that finds the device changes only NoDevice; one that finds none
// ends whatever state the run was in.
TEST_F(SequencerTest, EachCheckSetsTheStateFromTheDeviceWhateverTheRunIsDoing) {
    const auto checkIn = [&](const char* moment, bool present, UpdateState before,
                             UpdateState after) {
        SCOPED_TRACE(moment);
        ASSERT_EQ(Seen().updateState, before);
        device.present = present;
        sequencer.CheckDevicePresence();
        EXPECT_EQ(Seen().updateState, after);
    };
    GiveFiles(dbFile, "", fwFile);
    checkIn("at start", false, UpdateState::NoDevice, UpdateState::NoDevice);
    checkIn("device arrives", true, UpdateState::NoDevice, UpdateState::DeviceReady);
    checkIn("device stays", true, UpdateState::DeviceReady, UpdateState::DeviceReady);
    PressUpdate();
    checkIn("erasing", true, UpdateState::Erasing, UpdateState::Erasing);
    Poll(100);
    Poll(10);
    checkIn("writing", true, UpdateState::Writing, UpdateState::Writing);

    // Between two files: the next file's box is open while the run waits.
    device.failLoad[fwFile] = FakeDevice::BadFile(fwFile);
    std::optional<UpdateState> betweenFiles;
    window.onMessage = [&](const std::string&) {
        checkIn("between files", true, UpdateState::SlotDone, UpdateState::SlotDone);
        betweenFiles = Seen().updateState;
    };
    Poll(100);
    FinishLaunch();
    EXPECT_EQ(betweenFiles, UpdateState::SlotDone);
    window.onMessage = nullptr;

    checkIn("after the run", false, UpdateState::DeviceReady, UpdateState::NoDevice);
    AttachDevice();
    device.failLoad.clear();
    PressUpdate();
    Poll(100);
    Poll(10);
    checkIn("device lost while writing", false, UpdateState::Writing, UpdateState::NoDevice);
}
