/*
 * Start and the device watcher, stepped pause by pause with a clock the test
 * holds: what each device check does to the state, and that stopping does not
 * wait for a pause to run out.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "fake_clocks.h"
#include "fake_device.h"
#include "fake_window.h"
#include "update/update_sequencer.h"

namespace {

struct WatcherStep {
    bool present;
    UpdateState before;
    UpdateState after;
};

}  // namespace

class DeviceWatcherTest : public ::testing::Test {
protected:
    FakeWindow window;
    FakeDevice device;
    SteppedClock clock;
    UpdateSequencer sequencer{window, device, clock};
};

TEST_F(DeviceWatcherTest, StartResetsTheFieldsAndStartsTimersAndWatcher) {
    sequencer.updateState = UpdateState::Writing;
    sequencer.shownState = UpdateState::Writing;
    sequencer.busy = 1;
    sequencer.currentSlot = 2;
    sequencer.currentFile = "old";
    sequencer.slotFile = {"a", "b", "c"};

    sequencer.Start();
    EXPECT_EQ(sequencer.updateState, UpdateState::NoDevice);
    EXPECT_EQ(sequencer.shownState, UpdateState::NoDevice);
    EXPECT_EQ(sequencer.busy, 0);
    EXPECT_EQ(sequencer.currentSlot, 0);
    EXPECT_EQ(sequencer.watcherRunning, 1);
    EXPECT_TRUE(sequencer.currentFile.empty());
    EXPECT_EQ(sequencer.slotFile, (std::array<std::string, 3>{}));
    EXPECT_TRUE(window.TimerRunning(TimerId::StateMirrorTimer));
    EXPECT_TRUE(window.TimerRunning(TimerId::FileScanTimer));
    EXPECT_FALSE(window.TimerRunning(TimerId::StatusPollTimer));
    EXPECT_TRUE(clock.AwaitPauses(1));
}

TEST_F(DeviceWatcherTest, EachCheckSetsTheStateFromTheDevice) {
    const std::vector<WatcherStep> steps{
        {true, UpdateState::NoDevice, UpdateState::DeviceReady},
        {true, UpdateState::Erasing, UpdateState::Erasing},
        {true, UpdateState::SlotDone, UpdateState::SlotDone},
        {false, UpdateState::Writing, UpdateState::NoDevice},
        {false, UpdateState::DeviceReady, UpdateState::NoDevice},
        {false, UpdateState::NoDevice, UpdateState::NoDevice},
        {true, UpdateState::DeviceReady, UpdateState::DeviceReady},
    };
    sequencer.Start();
    ASSERT_TRUE(clock.AwaitPauses(1));
    size_t pauses = 1;
    for (const WatcherStep& step : steps) {
        device.present = step.present;
        sequencer.updateState = step.before;
        clock.Release(1);
        ASSERT_TRUE(clock.AwaitPauses(++pauses));
        EXPECT_EQ(sequencer.updateState, step.after)
            << "present " << step.present << ", before " << static_cast<int>(step.before);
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
    EXPECT_EQ(sequencer.watcherRunning, 0);
    EXPECT_EQ(device.Locked([&] { return device.presenceChecks; }), 0);

    // Stopped for good: Update no longer starts a worker.
    sequencer.slotFile = {"ZORVELANT_K7_DB_1.dfu", "", ""};
    sequencer.updateState = UpdateState::DeviceReady;
    sequencer.OnUpdateCommand();
    sequencer.WaitForLoadAndLaunch();
    EXPECT_TRUE(device.checks.empty());
}
