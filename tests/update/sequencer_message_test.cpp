// The four messages and the boxes for a device this program may not open, or
// that another program or another copy of this one holds: when each is
// shown, the cause its detail gives, what busy is while its box is open and
// after it was closed, the state Update then finds, and the cause in the
// log. Also the hand-over of a worker's box to the window's thread, and
// shutting down while that box is still to be shown.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "sequencer_fixture.h"

// Checks the boxes shown when an update cannot start or go on, in two groups. The parameterized
// group runs a table of failures: each case's setUp steers the fixture into one failure, a hook on
// the window records the state at the moment the box opens, and a shared body then removes the
// cause and expects a new run to start. The other group leaves the worker's task waiting in the
// window's queue, so that a test can question, stop or destroy the sequencer before or while that
// task runs. The class is declared ahead because the table's functions take a reference to it.
class MessageTest;

namespace {

struct MessageCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::function<void(MessageTest&)> setUp;
    const char* message;
    std::string detail;  // a piece of it
    // Counts the window's progress calls up to the box: 3 for the row reset at Update, 1 for each
    // poll, and 3 more if the run resets the rows to start again.
    size_t progressCallsBeforeBox;
    // False where Update turns the command down before any run exists, true where a run was under
    // way and is ended only after the box.
    bool busyWhileShown;
    UpdateState stateAfter;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the type; failures then print the case's name.
void PrintTo(const MessageCase& message, std::ostream* out) {
    *out << message.name;
}

}  // namespace

// The fixture's helpers are protected. These using-declarations make them public, because the
// setUp lambdas in the table are not members of the class.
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
    ASSERT_EQ(window.details.size(), 1u);
    EXPECT_NE(window.details[0].find(c.detail), std::string::npos) << window.details[0];
    EXPECT_EQ(log.EventsWith(c.detail).size(), 1u);
    EXPECT_EQ(busyWhileShown, c.busyWhileShown);
    // The Update command resets the rows before it answers.
    EXPECT_EQ(progressCallsWhenShown, c.progressCallsBeforeBox);
    EXPECT_FALSE(Seen().busy);
    EXPECT_EQ(Seen().currentSlot, 0);
    EXPECT_EQ(Seen().updateState, c.stateAfter);
    EXPECT_FALSE(PollRunning());
    EXPECT_FALSE(device.HoldsAnything());

    EXPECT_FALSE(device.held);

    // With the device there and the cause gone, Update starts a run.
    device.failHold.reset();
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
    ::testing::Values(
        MessageCase{"NoFiles",
                    [](MessageTest& t) {
                        t.AttachDevice();
                        t.PressUpdate();
                    },
                    selectFileMessage, "ZORVELANT_*_VOICE_*.dfu", 3, false,
                    UpdateState::DeviceReady},
        MessageCase{"NoDeviceAtUpdate",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", "");
                        t.PressUpdate();
                    },
                    connectCableMessage, "0483:DF11", 3, false, UpdateState::NoDevice},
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
                    connectCableMessage, "lost after " + dbFile + " was written", 5, true,
                    UpdateState::NoDevice},
        // Lost as a stalled run is given up, before it starts again.
        MessageCase{"NoDeviceWhenTheRunStartsAgain",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", "");
                        t.AttachDevice();
                        t.PressUpdate();
                        for (int poll = 0; poll < 101; ++poll) {
                            t.Poll(0);
                        }
                        t.device.onStop = [&t] {
                            t.device.onStop = nullptr;
                            t.LoseDevice();
                        };
                        t.Poll(0);
                    },
                    connectCableMessage, "lost as the run was to start again", 108, true,
                    UpdateState::NoDevice},
        MessageCase{"FirstFileDoesNotLoad",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", "");
                        t.device.failCheck[dbFile] = FakeDevice::BadFile(dbFile);
                        t.AttachDevice();
                        t.PressUpdate();
                    },
                    fileLoadingErrorMessage, "at byte 0", 3, true, UpdateState::DeviceReady},
        MessageCase{"FirstFileDoesNotMatch",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", "");
                        t.device.failCheck[dbFile] = FakeDevice::MismatchedFile(dbFile);
                        t.AttachDevice();
                        t.PressUpdate();
                    },
                    fileMismatchMessage, "no data for alternate setting 1", 3, true,
                    UpdateState::DeviceReady},
        MessageCase{"OnlyFileInFwSlotDoesNotLoad",
                    [](MessageTest& t) {
                        t.GiveFiles("", "", fwFile);
                        t.device.failCheck[fwFile] = FakeDevice::BadFile(fwFile);
                        t.AttachDevice();
                        t.PressUpdate();
                    },
                    fileLoadingErrorMessage, "at byte 0", 3, true, UpdateState::DeviceReady},
        // Found by the check of the whole set, before the first file is
        // erased.
        MessageCase{"LaterFileDoesNotLoad",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", fwFile);
                        t.device.failCheck[fwFile] = FakeDevice::BadFile(fwFile);
                        t.AttachDevice();
                        t.PressUpdate();
                    },
                    fileLoadingErrorMessage, "at byte 0", 3, true, UpdateState::DeviceReady},
        // A file that changed after the check is refused at its launch.
        MessageCase{"LaterFileDoesNotMatch",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", fwFile);
                        t.device.failLoad[fwFile] = FakeDevice::MismatchedFile(fwFile);
                        t.AttachDevice();
                        t.PressUpdate();
                        t.FlashCurrentFile();
                    },
                    fileMismatchMessage, "no data for alternate setting 1", 5, true,
                    UpdateState::DeviceReady},
        // No permission is not the file's fault: a box of its own.
        MessageCase{"NoAccessToTheDevice",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", "");
                        t.device.failHold = {FailureKind::NoAccess,
                                             "/dev/bus/usb/001/004: permission denied"};
                        t.AttachDevice();
                        t.PressUpdate();
                    },
                    noAccessMessage, "permission denied", 3, true, UpdateState::DeviceReady},
        // Another program holds the device: close it, never unplug.
        MessageCase{"AnotherProgramHoldsTheDevice",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", "");
                        t.device.failHold = {FailureKind::HeldByAnotherProgram,
                                             "the interface could not be claimed"};
                        t.AttachDevice();
                        t.PressUpdate();
                    },
                    anotherProgramMessage, "could not be claimed", 3, true,
                    UpdateState::DeviceReady},
        MessageCase{"AnotherCopyUpdatesTheDevice",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", "");
                        t.device.failHold = {FailureKind::UpdatedByAnotherCopy,
                                             "its lock is held by another copy"};
                        t.AttachDevice();
                        t.PressUpdate();
                    },
                    anotherCopyMessage, "lock is held by another copy", 3, true,
                    UpdateState::DeviceReady},
        MessageCase{"NoAccessWhenLaunchingALaterFile",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", fwFile);
                        t.device.failLoad[fwFile] = {FailureKind::NoAccess,
                                                     "the interface is claimed by another program"};
                        t.AttachDevice();
                        t.PressUpdate();
                        t.FlashCurrentFile();
                    },
                    noAccessMessage, "claimed by another program", 5, true,
                    UpdateState::DeviceReady}),
    [](const auto& info) { return std::string(info.param.name); });

// A worker's box is shown by a task it queues to the window's thread; busy
// clears only once that box has been closed.
class WorkerMessageTest : public ::testing::Test {
protected:
    // Both steps are needed before Update: without a file or a device it answers with a box of its
    // own and no worker gets to fail.
    void SetUp() override {
        folder.Hold({dbFile});
        sequencer->ScanUpdateFiles();
        sequencer->CheckDevicePresence();
    }

    // Returns once the worker has queued its box but before anything runs it; the calling test
    // decides what happens in between.
    void StartFailingRun() {
        device.SetFailCheck(dbFile, FakeDevice::BadFile(dbFile));
        sequencer->OnUpdateCommand();
        ASSERT_TRUE(window.AwaitQueuedTask());
    }

    UpdateFolder folder;
    FakeWindow window;
    FakeDevice device;
    InstantClock clock;
    FakeRunLog log;
    // Held by pointer so that a test can destroy it while the window still has its task queued.
    // Declared last because it is built from the members above, and so it is also destroyed before
    // them.
    std::unique_ptr<UpdateSequencer> sequencer =
        std::make_unique<UpdateSequencer>(window, device, clock, log, folder.Path());
};

TEST_F(WorkerMessageTest, BusyClearsOnlyAfterTheBoxIsClosed) {
    StartFailingRun();
    sequencer->WaitForLoadAndLaunch();
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(sequencer->Snapshot().busy);
    // A second Update while busy must be ignored. Had it been taken, its row reset would bring the
    // progress calls from 3 to 6.
    sequencer->OnUpdateCommand();
    EXPECT_EQ(window.progress.size(), 3u);

    EXPECT_EQ(window.RunQueuedTasks(), 1);
    EXPECT_EQ(window.messages, (std::vector<std::string>{fileLoadingErrorMessage}));
    EXPECT_FALSE(sequencer->Snapshot().busy);
}

TEST_F(WorkerMessageTest, ShuttingDownBeforeAWorkersBoxIsShownNeitherHangsNorShowsIt) {
    StartFailingRun();
    // Destroying the sequencer must not wait for the box, since this very thread would have to
    // show it. The task stays in the queue and still runs below, but shows nothing.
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
    // Still busy because the task, back from the box, sees the stop and leaves the run's state as
    // it was.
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
    // With the worker known to have ended, a timer that is still off shows that the start waits
    // for the window's queue, not that the worker was slow.
    sequencer->WaitForLoadAndLaunch();
    EXPECT_FALSE(window.TimerRunning(TimerId::StatusPollTimer));
    EXPECT_EQ(sequencer->Snapshot().updateState, UpdateState::Erasing);
    window.RunQueuedTasks();
    EXPECT_TRUE(window.TimerRunning(TimerId::StatusPollTimer));
}
