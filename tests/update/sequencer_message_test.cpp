/*
 * The four messages: when each is shown, what busy is while its box is open
 * and after it was closed, and the state Update then finds. Also the hand-over
 * of a worker's box to the window's thread, and shutting down while a worker
 * waits for its box.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "sequencer_fixture.h"

class MessageTest;

namespace {

struct MessageCase {
    const char* name;
    std::function<void(MessageTest&)> setUp;
    const char* message;
    size_t progressCallsBeforeBox;
    int busyWhileShown;
    UpdateState stateAfter;
};

void PrintTo(const MessageCase& message, std::ostream* out) {
    *out << message.name;
}

}  // namespace

class MessageTest : public SequencerTest, public ::testing::WithParamInterface<MessageCase> {
public:
    using SequencerTest::AttachDevice;
    using SequencerTest::device;
    using SequencerTest::FlashCurrentFile;
    using SequencerTest::GiveFiles;
    using SequencerTest::PressUpdate;
    using SequencerTest::sequencer;
};

TEST_P(MessageTest, MessageIsShownAndUpdateWorksAgainAfterward) {
    const MessageCase& c = GetParam();
    std::optional<int> busyWhileShown;
    size_t progressCallsWhenShown = 0;
    window.onMessage = [&](const std::string&) {
        busyWhileShown = sequencer.busy.load();
        progressCallsWhenShown = window.progress.size();
    };
    c.setUp(*this);
    sequencer.WaitForLoadAndLaunch();

    EXPECT_EQ(window.messages, (std::vector<std::string>{c.message}));
    EXPECT_EQ(busyWhileShown, c.busyWhileShown);
    // The Update command resets the rows before it answers.
    EXPECT_EQ(progressCallsWhenShown, c.progressCallsBeforeBox);
    EXPECT_EQ(sequencer.busy, 0);
    EXPECT_EQ(sequencer.currentSlot, 0);
    EXPECT_EQ(sequencer.updateState, c.stateAfter);
    EXPECT_FALSE(PollRunning());
    EXPECT_TRUE(device.badDestroys.empty());

    // With the device there and the cause gone, Update starts a run.
    device.failCheck.clear();
    device.failLoad.clear();
    GiveFiles(dbFile, "", fwFile);
    AttachDevice();
    PressUpdate();
    EXPECT_EQ(sequencer.updateState, UpdateState::Erasing);
    EXPECT_EQ(device.loads.back(), (LoadCall{dbFile, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageTest,
    ::testing::Values(MessageCase{"NoFiles",
                                  [](MessageTest& t) {
                                      t.AttachDevice();
                                      t.PressUpdate();
                                  },
                                  selectFileMessage, 3, 0, UpdateState::DeviceReady},
                      MessageCase{"NoDeviceAtUpdate",
                                  [](MessageTest& t) {
                                      t.GiveFiles(dbFile, "", "");
                                      t.PressUpdate();
                                  },
                                  connectCableMessage, 3, 0, UpdateState::NoDevice},
                      MessageCase{"NoDeviceWhenChoosingTheNextFile",
                                  [](MessageTest& t) {
                                      t.GiveFiles(dbFile, voiceFile, "");
                                      t.sequencer.busy = 1;
                                      t.sequencer.currentSlot = VoiceSlot;
                                      t.sequencer.ChooseNextSlot();
                                  },
                                  connectCableMessage, 0, 1, UpdateState::NoDevice},
                      MessageCase{"FirstFileDoesNotLoad",
                                  [](MessageTest& t) {
                                      t.GiveFiles(dbFile, "", "");
                                      t.device.failCheck.insert(dbFile);
                                      t.AttachDevice();
                                      t.PressUpdate();
                                  },
                                  fileLoadingErrorMessage, 3, 1, UpdateState::DeviceReady},
                      MessageCase{"FirstFileDoesNotMatch",
                                  [](MessageTest& t) {
                                      t.GiveFiles(dbFile, "", "");
                                      t.device.failLoad.insert(dbFile);
                                      t.AttachDevice();
                                      t.PressUpdate();
                                  },
                                  fileMismatchMessage, 3, 1, UpdateState::DeviceReady},
                      MessageCase{"OnlyFileInFwSlotDoesNotLoad",
                                  [](MessageTest& t) {
                                      t.GiveFiles("", "", fwFile);
                                      t.device.failCheck.insert(fwFile);
                                      t.AttachDevice();
                                      t.PressUpdate();
                                  },
                                  fileLoadingErrorMessage, 3, 1, UpdateState::DeviceReady},
                      MessageCase{"LaterFileDoesNotLoad",
                                  [](MessageTest& t) {
                                      t.GiveFiles(dbFile, "", fwFile);
                                      t.device.failCheck.insert(fwFile);
                                      t.AttachDevice();
                                      t.PressUpdate();
                                      t.FlashCurrentFile();
                                  },
                                  fileLoadingErrorMessage, 5, 1, UpdateState::DeviceReady},
                      MessageCase{"LaterFileDoesNotMatch",
                                  [](MessageTest& t) {
                                      t.GiveFiles(dbFile, "", fwFile);
                                      t.device.failLoad.insert(fwFile);
                                      t.AttachDevice();
                                      t.PressUpdate();
                                      t.FlashCurrentFile();
                                  },
                                  fileMismatchMessage, 5, 1, UpdateState::DeviceReady}),
    [](const auto& info) { return std::string(info.param.name); });

// A worker's box is shown by a task on the window's thread; the worker goes on
// only once that box has been closed.
class WorkerMessageTest : public ::testing::Test {
protected:
    FakeWindow window{true};
    FakeDevice device;
    InstantClock clock;
    std::unique_ptr<UpdateSequencer> sequencer =
        std::make_unique<UpdateSequencer>(window, device, clock);

    void StartFailingRun() {
        sequencer->slotFile = {dbFile, "", ""};
        sequencer->updateState = UpdateState::DeviceReady;
        device.SetFailCheck(dbFile, true);
        sequencer->OnUpdateCommand();
        ASSERT_TRUE(window.AwaitQueuedTask());
    }
};

TEST_F(WorkerMessageTest, BusyClearsOnlyAfterTheBoxIsClosed) {
    StartFailingRun();
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(sequencer->busy, 1);
    sequencer->OnUpdateCommand();
    EXPECT_EQ(window.progress.size(), 3u);

    EXPECT_EQ(window.RunQueuedTasks(), 1);
    sequencer->WaitForLoadAndLaunch();
    EXPECT_EQ(window.messages, (std::vector<std::string>{fileLoadingErrorMessage}));
    EXPECT_EQ(sequencer->busy, 0);
}

TEST_F(WorkerMessageTest, ShuttingDownWhileAWorkerWaitsForItsBoxNeitherHangsNorShowsIt) {
    StartFailingRun();
    sequencer.reset();
    EXPECT_EQ(window.RunQueuedTasks(), 1);
    EXPECT_TRUE(window.messages.empty());
}

TEST_F(WorkerMessageTest, AQueuedPollStartDoesNothingOnceTheSequencerIsGone) {
    sequencer->slotFile = {dbFile, "", ""};
    sequencer->updateState = UpdateState::DeviceReady;
    sequencer->OnUpdateCommand();
    ASSERT_TRUE(window.AwaitQueuedTask());
    sequencer.reset();
    EXPECT_EQ(window.RunQueuedTasks(), 1);
    EXPECT_FALSE(window.TimerRunning(TimerId::StatusPollTimer));
}

TEST_F(WorkerMessageTest, TheStatusPollIsStartedOnTheWindowsThread) {
    sequencer->slotFile = {dbFile, "", ""};
    sequencer->updateState = UpdateState::DeviceReady;
    sequencer->OnUpdateCommand();
    ASSERT_TRUE(window.AwaitQueuedTask());
    sequencer->WaitForLoadAndLaunch();
    EXPECT_FALSE(window.TimerRunning(TimerId::StatusPollTimer));
    EXPECT_EQ(sequencer->updateState, UpdateState::Erasing);
    window.RunQueuedTasks();
    EXPECT_TRUE(window.TimerRunning(TimerId::StatusPollTimer));
}
