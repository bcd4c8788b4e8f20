// Start and the device watcher: what each device check tells the engine,
// first with the watcher's own thread stepped pause by pause with a clock the
// test holds, then check by check against every moment of a run; and that
// stopping does not wait for a pause to run out.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine_fixture.h"

class DeviceWatcherTest : public ::testing::Test {
protected:
    // Lets the watcher's current pause end, waits for the check after it and
    // the pause that follows, then runs on the engine's thread what the check
    // posted.
    void NextCheck(size_t& pauses) {
        clock.Release(1);
        ASSERT_TRUE(clock.AwaitPauses(++pauses));
        loop.RunQueuedTasks();
    }

    UpdateFolder folder;
    FakeFace face;
    FakeLoop loop;
    FakeDevice device;
    SteppedClock clock;
    FakeRunLog log;
    UpdateEngine engine{face, loop, device, clock, log, folder.Path()};
};

// Nothing is known of the device until the watcher's first check, which
// waits for a pause first.
TEST_F(DeviceWatcherTest, StartBeginsWithoutADeviceAndStartsTheWatcher) {
    engine.Start();
    ASSERT_TRUE(clock.AwaitPauses(1));
    loop.RunQueuedTasks();
    EXPECT_EQ(device.Locked([&] { return device.presenceChecks; }), 0);
    EXPECT_FALSE(face.updateEnabled.has_value());
    EXPECT_EQ(face.runsStarted, 0);
    EXPECT_FALSE(loop.ticking);
    EXPECT_EQ(clock.Pauses(), (std::vector<milliseconds>{milliseconds(100)}));
}

TEST_F(DeviceWatcherTest, TheWatcherChecksBetweenTwoPausesOf100Ms) {
    const std::vector<bool> presence{true, true, false, false, true};
    engine.Start();
    ASSERT_TRUE(clock.AwaitPauses(1));
    size_t pauses = 1;
    for (const bool present : presence) {
        device.present = present;
        NextCheck(pauses);
        EXPECT_EQ(face.updateEnabled, present) << "present " << present;
        clock.Release(1);
        ASSERT_TRUE(clock.AwaitPauses(++pauses));
    }
    EXPECT_EQ(device.Locked([&] { return device.presenceChecks; }),
              static_cast<int>(presence.size()));
    EXPECT_EQ(device.Locked([&] { return device.descriptions; }),
              (std::set<std::string>{"STM Device in DFU Mode"}));
    for (milliseconds pause : clock.Pauses()) {
        EXPECT_EQ(pause, milliseconds(100));
    }
    EXPECT_EQ(log.EventsWith("device seen: ").size(), 2u);
    EXPECT_EQ(log.EventsWith("device lost").size(), 1u);
}

// Stopped during the pause after a check: no further check, and the engine
// acts on nothing any more.
TEST_F(DeviceWatcherTest, StopEndsTheWatcherInTheMiddleOfAPause) {
    folder.Hold({"ZORVELANT_K7_DB_1.dfu"});
    engine.Start();
    ASSERT_TRUE(clock.AwaitPauses(1));
    size_t pauses = 1;
    NextCheck(pauses);
    ASSERT_EQ(face.updateEnabled, true);
    engine.Stop();
    EXPECT_EQ(device.Locked([&] { return device.presenceChecks; }), 1);

    // Stopped for good: Update no longer starts a run.
    engine.PressUpdate();
    engine.WaitForLoadAndLaunch();
    EXPECT_EQ(face.runsStarted, 0);
    EXPECT_EQ(device.holds, 0);
    EXPECT_TRUE(face.messages.empty());
}

// A check that finds the device, at any moment of a run, changes nothing:
// no row, not the button, not the running operation.
TEST_F(EngineTest, ACheckThatFindsTheDeviceChangesNothingWhateverTheRunIsDoing) {
    const auto checkFindsTheDevice = [&](const char* moment) {
        SCOPED_TRACE(moment);
        face.updateEnabled.reset();
        const size_t progressCalls = face.progress.size();
        const OperationKind running = device.RunningKind();
        const bool inRun = face.RunInProgress();
        AttachDevice();
        EXPECT_FALSE(face.updateEnabled.has_value());
        EXPECT_EQ(face.progress.size(), progressCalls);
        EXPECT_EQ(device.RunningKind(), running);
        EXPECT_EQ(face.RunInProgress(), inRun);
    };
    GiveFiles(dbFile, "", fwFile);
    AttachDevice();
    checkFindsTheDevice("before the run");
    PressUpdate();
    checkFindsTheDevice("erasing");
    Poll(100);
    Poll(10);
    checkFindsTheDevice("writing");

    // Between two files: the check's news comes while the next file's launch
    // is on its way.
    device.onStop = [&] {
        engine.CheckDevicePresence();
        device.onStop = nullptr;
    };
    face.updateEnabled.reset();
    Poll(100);
    FinishLaunch();
    EXPECT_FALSE(face.updateEnabled.has_value());
    EXPECT_EQ(device.loads.back(), (LoadCall{fwFile, 0}));
    EXPECT_EQ(device.RunningKind(), OperationKind::Erase);

    FlashCurrentFile();
    EXPECT_EQ(LastResult(), RunResult::Written);
    checkFindsTheDevice("after the run");
}

// A check that finds no device turns Update off whatever the run is doing:
// outside a run the rows go back; during a write, and between two files,
// the operation stops and the run waits for the device.
TEST_F(EngineTest, ACheckThatFindsNoDeviceTurnsUpdateOffWhateverTheRunIsDoing) {
    GiveFiles(dbFile, "", fwFile);
    AttachDevice();
    PressUpdate();
    FlashCurrentFile();
    FlashCurrentFile();
    ASSERT_EQ(LastResult(), RunResult::Written);
    size_t progressCalls = face.progress.size();
    LoseDevice();
    EXPECT_EQ(face.updateEnabled, false);
    ExpectRowsReset(progressCalls);
    EXPECT_FALSE(PollRunning());

    AttachDevice();
    PressUpdate();
    Poll(100);
    Poll(10);
    progressCalls = face.progress.size();
    LoseDevice();
    EXPECT_EQ(face.updateEnabled, false);
    EXPECT_EQ(face.progress.size(), progressCalls);
    EXPECT_EQ(device.RunningKind(), OperationKind::Other);
    EXPECT_TRUE(face.RunInProgress());
    EXPECT_TRUE(PollRunning());

    // Back in time: the run starts again, and the device goes as the first
    // file is done.
    AttachDevice();
    FinishLaunch();
    EXPECT_EQ(face.updateEnabled, true);
    Poll(100);
    device.onStop = [&] {
        device.present = false;
        engine.CheckDevicePresence();
        device.onStop = nullptr;
    };
    Poll(100);
    FinishLaunch();
    EXPECT_EQ(face.updateEnabled, false);
    EXPECT_EQ(device.RunningKind(), OperationKind::Other);
    EXPECT_TRUE(face.RunInProgress());
    EXPECT_TRUE(PollRunning());
    WaitForTheLostDevice();
    EXPECT_EQ(LastResult(), RunResult::DeviceLost);
}
