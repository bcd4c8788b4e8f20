// The four messages: when each is shown, what busy is while its box is open
// and after it was closed, and the state Update then finds. Also the hand-over
// of a worker's box to the window's thread, and shutting down while that box
// is still to be shown.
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
    bool busyWhileShown;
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
    using SequencerTest::LoseDevice;
    using SequencerTest::Poll;
    using SequencerTest::PressUpdate;
    using SequencerTest::sequencer;
};

TEST_P(MessageTest, MessageIsShownAndUpdateWorksAgainAfterward) {
    const MessageCase& c = GetParam();
    std::optional<bool> busyWhileShown;
    size_t progressCallsWhenShown = 0;
    window.onMessage = [&](const std::string&) {
        busyWhileShown = sequencer.Snapshot().busy;
        progressCallsWhenShown = window.progress.size();
    };
    c.setUp(*this);
    FinishLaunch();

    EXPECT_EQ(window.messages, (std::vector<std::string>{c.message}));
    EXPECT_EQ(busyWhileShown, c.busyWhileShown);
    // The Update command resets the rows before it answers.
    EXPECT_EQ(progressCallsWhenShown, c.progressCallsBeforeBox);
    EXPECT_FALSE(Seen().busy);
    EXPECT_EQ(Seen().currentSlot, 0);
    EXPECT_EQ(Seen().updateState, c.stateAfter);
    EXPECT_FALSE(PollRunning());
    EXPECT_FALSE(device.HoldsAnything());

    // With the device there and the cause gone, Update starts a run.
    device.failCheck.clear();
    device.failLoad.clear();
    GiveFiles(dbFile, "", fwFile);
    AttachDevice();
    PressUpdate();
    EXPECT_EQ(Seen().updateState, UpdateState::Erasing);
    EXPECT_EQ(device.loads.back(), (LoadCall{dbFile, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageTest,
    ::testing::Values(MessageCase{"NoFiles",
                                  [](MessageTest& t) {
                                      t.AttachDevice();
                                      t.PressUpdate();
                                  },
                                  selectFileMessage, 3, false, UpdateState::DeviceReady},
                      MessageCase{"NoDeviceAtUpdate",
                                  [](MessageTest& t) {
                                      t.GiveFiles(dbFile, "", "");
                                      t.PressUpdate();
                                  },
                                  connectCableMessage, 3, false, UpdateState::NoDevice},
                      // The watcher loses the device just as the poll ends the first
                      // file's write, after the poll's own check for it.
                      MessageCase{"NoDeviceWhenChoosingTheNextFile",
                                  [](MessageTest& t) {
                                      t.GiveFiles(dbFile, voiceFile, "");
                                      t.AttachDevice();
                                      t.PressUpdate();
                                      t.Poll(100);
                                      t.device.onStop = [&t] {
                                          t.device.onStop = nullptr;
                                          t.LoseDevice();
                                      };
                                      t.Poll(100);
                                  },
                                  connectCableMessage, 5, true, UpdateState::NoDevice},
                      MessageCase{"FirstFileDoesNotLoad",
                                  [](MessageTest& t) {
                                      t.GiveFiles(dbFile, "", "");
                                      t.device.failCheck.insert(dbFile);
                                      t.AttachDevice();
                                      t.PressUpdate();
                                  },
                                  fileLoadingErrorMessage, 3, true, UpdateState::DeviceReady},
                      MessageCase{"FirstFileDoesNotMatch",
                                  [](MessageTest& t) {
                                      t.GiveFiles(dbFile, "", "");
                                      t.device.failLoad.insert(dbFile);
                                      t.AttachDevice();
                                      t.PressUpdate();
                                  },
                                  fileMismatchMessage, 3, true, UpdateState::DeviceReady},
                      MessageCase{"OnlyFileInFwSlotDoesNotLoad",
                                  [](MessageTest& t) {
                                      t.GiveFiles("", "", fwFile);
                                      t.device.failCheck.insert(fwFile);
                                      t.AttachDevice();
                                      t.PressUpdate();
                                  },
                                  fileLoadingErrorMessage, 3, true, UpdateState::DeviceReady},
                      MessageCase{"LaterFileDoesNotLoad",
                                  [](MessageTest& t) {
                                      t.GiveFiles(dbFile, "", fwFile);
                                      t.device.failCheck.insert(fwFile);
                                      t.AttachDevice();
                                      t.PressUpdate();
                                      t.FlashCurrentFile();
                                  },
                                  fileLoadingErrorMessage, 5, true, UpdateState::DeviceReady},
                      MessageCase{"LaterFileDoesNotMatch",
                                  [](MessageTest& t) {
                                      t.GiveFiles(dbFile, "", fwFile);
                                      t.device.failLoad.insert(fwFile);
                                      t.AttachDevice();
                                      t.PressUpdate();
                                      t.FlashCurrentFile();
                                  },
                                  fileMismatchMessage, 5, true, UpdateState::DeviceReady}),
    [](const auto& info) { return std::string(info.param.name); });

// A worker's box is shown by a task it queues to the window's thread; busy
// clears only once that box has been closed.
class WorkerMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.Hold({dbFile});
        sequencer->ScanUpdateFiles();
        sequencer->CheckDevicePresence();
    }

    void StartFailingRun() {
        device.SetFailCheck(dbFile, true);
        sequencer->OnUpdateCommand();
        ASSERT_TRUE(window.AwaitQueuedTask());
    }

    UpdateFolder folder;
    FakeWindow window;
    FakeDevice device;
    InstantClock clock;
    std::unique_ptr<UpdateSequencer> sequencer =
        std::make_unique<UpdateSequencer>(window, device, clock, folder.Path());
};

TEST_F(WorkerMessageTest, BusyClearsOnlyAfterTheBoxIsClosed) {
    StartFailingRun();
    sequencer->WaitForLoadAndLaunch();
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(sequencer->Snapshot().busy);
    sequencer->OnUpdateCommand();
    EXPECT_EQ(window.progress.size(), 3u);

    EXPECT_EQ(window.RunQueuedTasks(), 1);
    EXPECT_EQ(window.messages, (std::vector<std::string>{fileLoadingErrorMessage}));
    EXPECT_FALSE(sequencer->Snapshot().busy);
}

TEST_F(WorkerMessageTest, ShuttingDownBeforeAWorkersBoxIsShownNeitherHangsNorShowsIt) {
    StartFailingRun();
    sequencer.reset();
    EXPECT_EQ(window.RunQueuedTasks(), 1);
    EXPECT_TRUE(window.messages.empty());
}

// Closing while the box is open: the task must not go on with a run that the
// window has stopped.
TEST_F(WorkerMessageTest, StoppingWhileTheBoxIsOpenLeavesTheRunAlone) {
    StartFailingRun();
    window.onMessage = [&](const std::string&) { sequencer->Stop(); };
    EXPECT_EQ(window.RunQueuedTasks(), 1);
    EXPECT_EQ(window.messages, (std::vector<std::string>{fileLoadingErrorMessage}));
    EXPECT_TRUE(sequencer->Snapshot().busy);
}

TEST_F(WorkerMessageTest, AQueuedPollStartDoesNothingOnceTheSequencerIsGone) {
    sequencer->OnUpdateCommand();
    ASSERT_TRUE(window.AwaitQueuedTask());
    sequencer.reset();
    EXPECT_EQ(window.RunQueuedTasks(), 1);
    EXPECT_FALSE(window.TimerRunning(TimerId::StatusPollTimer));
}

TEST_F(WorkerMessageTest, TheStatusPollIsStartedOnTheWindowsThread) {
    sequencer->OnUpdateCommand();
    ASSERT_TRUE(window.AwaitQueuedTask());
    sequencer->WaitForLoadAndLaunch();
    EXPECT_FALSE(window.TimerRunning(TimerId::StatusPollTimer));
    EXPECT_EQ(sequencer->Snapshot().updateState, UpdateState::Erasing);
    window.RunQueuedTasks();
    EXPECT_TRUE(window.TimerRunning(TimerId::StatusPollTimer));
}
