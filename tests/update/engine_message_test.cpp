// The four messages, the boxes for a device this program may not open, or
// that another program or another copy of this one holds, and the box of a
// device lost between files: when each is told, the cause its detail gives,
// the run it ends, whether Update can then start a run, and the cause in the
// log. Also a worker's failure handed to the engine's thread, and stopping
// the engine while that failure or a question is still to be handled.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "engine_fixture.h"
#include "update/run_messages.h"

class MessageTest;

namespace {

struct MessageCase {
    const char* name;
    std::function<void(MessageTest&)> setUp;
    std::string message;
    std::string detail;  // a piece of it
    size_t progressCallsBeforeBox;
    // How the run the box belongs to ended; none when no run started.
    std::optional<RunResult> runEnd;
    bool readyAfter;
};

void PrintTo(const MessageCase& message, std::ostream* out) {
    *out << message.name;
}

}  // namespace

class MessageTest : public EngineTest, public ::testing::WithParamInterface<MessageCase> {
public:
    using EngineTest::AttachDevice;
    using EngineTest::device;
    using EngineTest::engine;
    using EngineTest::FinishLaunch;
    using EngineTest::FlashCurrentFile;
    using EngineTest::GiveFiles;
    using EngineTest::Poll;
    using EngineTest::PressUpdate;
    using EngineTest::WaitForTheLostDevice;

    // The watcher's next check finds no device; the engine hears of it once
    // its thread runs what is queued, after the step it is in.
    void LoseDeviceAtTheNextStop() {
        device.onStop = [this] {
            device.present = false;
            engine.CheckDevicePresence();
            device.onStop = nullptr;
        };
    }
};

TEST_P(MessageTest, MessageIsShownAndUpdateWorksAgainAfterward) {
    const MessageCase& c = GetParam();
    size_t progressCallsWhenShown = 0;
    face.onMessage = [&](const std::string&) { progressCallsWhenShown = face.progress.size(); };
    c.setUp(*this);
    FinishLaunch();

    EXPECT_EQ(face.messages, (std::vector<std::string>{c.message}));
    ASSERT_EQ(face.details.size(), 1u);
    EXPECT_NE(face.details[0].find(c.detail), std::string::npos) << face.details[0];
    EXPECT_EQ(log.EventsWith(c.detail).size(), 1u);
    // The Update command resets the rows before it answers.
    EXPECT_EQ(progressCallsWhenShown, c.progressCallsBeforeBox);
    if (c.runEnd) {
        EXPECT_EQ(face.runsStarted, 1);
        EXPECT_EQ(LastResult(), *c.runEnd);
        EXPECT_TRUE(face.runEnds.back().cause.starts_with(c.message)) << face.runEnds.back().cause;
    } else {
        EXPECT_EQ(face.runsStarted, 0);
    }
    EXPECT_FALSE(face.RunInProgress());
    EXPECT_EQ(face.updateEnabled.value_or(false), c.readyAfter);
    EXPECT_FALSE(PollRunning());
    EXPECT_FALSE(device.HoldsAnything());
    EXPECT_FALSE(device.held);

    // With the device there and the cause gone, Update starts a run from the
    // first file.
    device.failHold.reset();
    device.failCheck.clear();
    device.failLoad.clear();
    GiveFiles(dbFile, "", fwFile);
    AttachDevice();
    PressUpdate();
    EXPECT_TRUE(face.RunInProgress());
    EXPECT_EQ(device.RunningKind(), OperationKind::Erase);
    EXPECT_TRUE(PollRunning());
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
                    selectFileMessage.source, "ZORVELANT_*_VOICE_*.dfu", 3, std::nullopt, true},
        MessageCase{"NoDeviceAtUpdate",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", "");
                        t.PressUpdate();
                    },
                    connectCableMessage.source, "0483:DF11", 3, std::nullopt, false},
        // The watcher loses the device just as the first file's write ends:
        // the next file's launch finds it gone, and it is waited for in vain.
        // The rows go back before the box.
        MessageCase{"DeviceLostBetweenFiles",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, voiceFile, "");
                        t.AttachDevice();
                        t.PressUpdate();
                        t.Poll(100);
                        t.LoseDeviceAtTheNextStop();
                        t.Poll(100);
                        t.FinishLaunch();
                        t.WaitForTheLostDevice();
                    },
                    "The device was lost during the loading of ZORVELANT_K7_VOICE_3.dfu, and now "
                    "holds a partial update. Once it is back, press Update to finish what is not "
                    "yet in place.",
                    "during the loading of " + voiceFile + " and", 8, RunResult::DeviceLost, false},
        // Lost as a stalled run is given up: the run's restart finds it gone,
        // and the stalled erase is where it was lost.
        MessageCase{"DeviceLostWhenTheRunStartsAgain",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", "");
                        t.AttachDevice();
                        t.PressUpdate();
                        for (int poll = 0; poll < 101; ++poll) {
                            t.Poll(0);
                        }
                        t.LoseDeviceAtTheNextStop();
                        t.Poll(0);
                        t.FinishLaunch();
                        t.WaitForTheLostDevice();
                    },
                    "The device was lost during the erase of ZORVELANT_K7_DB_105.dfu at 0 %, and "
                    "now holds a partial update. Once it is back, press Update to finish what is "
                    "not yet in place.",
                    "during the erase of " + dbFile + " at 0 % and", 111, RunResult::DeviceLost,
                    false},
        MessageCase{"FirstFileDoesNotLoad",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", "");
                        t.device.failCheck[dbFile] = FakeDevice::BadFile(dbFile);
                        t.AttachDevice();
                        t.PressUpdate();
                    },
                    fileLoadingErrorMessage.source, "at byte 0", 3, RunResult::Failed, true},
        MessageCase{"FirstFileDoesNotMatch",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", "");
                        t.device.failCheck[dbFile] = FakeDevice::MismatchedFile(dbFile);
                        t.AttachDevice();
                        t.PressUpdate();
                    },
                    fileMismatchMessage.source, "no data for alternate setting 1", 3,
                    RunResult::Failed, true},
        MessageCase{"OnlyFileInFwSlotDoesNotLoad",
                    [](MessageTest& t) {
                        t.GiveFiles("", "", fwFile);
                        t.device.failCheck[fwFile] = FakeDevice::BadFile(fwFile);
                        t.AttachDevice();
                        t.PressUpdate();
                    },
                    fileLoadingErrorMessage.source, "at byte 0", 3, RunResult::Failed, true},
        // Found by the check of the whole set, before the first file is
        // erased.
        MessageCase{"LaterFileDoesNotLoad",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", fwFile);
                        t.device.failCheck[fwFile] = FakeDevice::BadFile(fwFile);
                        t.AttachDevice();
                        t.PressUpdate();
                    },
                    fileLoadingErrorMessage.source, "at byte 0", 3, RunResult::Failed, true},
        // A file that changed after the check is refused at its launch.
        MessageCase{"LaterFileDoesNotMatch",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", fwFile);
                        t.device.failLoad[fwFile] = FakeDevice::MismatchedFile(fwFile);
                        t.AttachDevice();
                        t.PressUpdate();
                        t.FlashCurrentFile();
                    },
                    fileMismatchMessage.source, "no data for alternate setting 1", 5,
                    RunResult::Failed, true},
        // No permission is not the file's fault: a box of its own.
        MessageCase{"NoAccessToTheDevice",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", "");
                        t.device.failHold = {FailureKind::NoAccess,
                                             "/dev/bus/usb/001/004: permission denied"};
                        t.AttachDevice();
                        t.PressUpdate();
                    },
                    noAccessMessage.source, "permission denied", 3, RunResult::NoAccess, true},
        // Another program holds the device: close it, never unplug.
        MessageCase{"AnotherProgramHoldsTheDevice",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", "");
                        t.device.failHold = {FailureKind::HeldByAnotherProgram,
                                             "the interface could not be claimed"};
                        t.AttachDevice();
                        t.PressUpdate();
                    },
                    anotherProgramMessage.source, "could not be claimed", 3, RunResult::Failed,
                    true},
        MessageCase{"AnotherCopyUpdatesTheDevice",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", "");
                        t.device.failHold = {FailureKind::UpdatedByAnotherCopy,
                                             "its lock is held by another copy"};
                        t.AttachDevice();
                        t.PressUpdate();
                    },
                    anotherCopyMessage.source, "lock is held by another copy", 3, RunResult::Failed,
                    true},
        MessageCase{"NoAccessWhenLaunchingALaterFile",
                    [](MessageTest& t) {
                        t.GiveFiles(dbFile, "", fwFile);
                        t.device.failLoad[fwFile] = {FailureKind::NoAccess,
                                                     "the interface is claimed by another program"};
                        t.AttachDevice();
                        t.PressUpdate();
                        t.FlashCurrentFile();
                    },
                    noAccessMessage.source, "claimed by another program", 5, RunResult::NoAccess,
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// A worker's failure reaches the engine as a task it posts to the engine's
// thread: until that task has run, the run is in progress and Update does
// nothing; the box is told when it runs.
class WorkerMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.Hold({dbFile});
        engine->ScanFolder(folder.Path());
        engine->CheckDevicePresence();
        loop.RunQueuedTasks();
    }

    void StartFailingRun() {
        device.SetFailCheck(dbFile, FakeDevice::BadFile(dbFile));
        engine->PressUpdate();
        ASSERT_TRUE(loop.AwaitQueuedTask());
    }

    UpdateFolder folder;
    FakeFace face;
    FakeLoop loop;
    FakeDevice device;
    InstantClock clock;
    FakeRunLog log;
    std::unique_ptr<UpdateEngine> engine =
        std::make_unique<UpdateEngine>(face, loop, device, clock, log, folder.Path());
};

TEST_F(WorkerMessageTest, TheRunEndsOnlyOnceTheEnginesThreadHandlesTheFailure) {
    StartFailingRun();
    engine->WaitForLoadAndLaunch();
    EXPECT_TRUE(face.messages.empty());
    EXPECT_TRUE(face.RunInProgress());
    engine->PressUpdate();
    EXPECT_EQ(face.progress.size(), 3u);

    EXPECT_EQ(loop.RunQueuedTasks(), 1);
    EXPECT_EQ(face.messages, (std::vector<std::string>{fileLoadingErrorMessage.source}));
    EXPECT_FALSE(face.RunInProgress());
    EXPECT_EQ(face.runEnds.size(), 1u);
}

TEST_F(WorkerMessageTest, ShuttingDownBeforeAWorkersFailureIsHandledNeitherHangsNorTellsIt) {
    StartFailingRun();
    engine.reset();
    EXPECT_EQ(loop.RunQueuedTasks(), 1);
    EXPECT_TRUE(face.messages.empty());
    EXPECT_TRUE(face.runEnds.empty());
}

// Closing while the model question is open: the answer, arriving after the
// stop, must not start a run.
TEST_F(WorkerMessageTest, AnAnswerAfterTheStopStartsNothing) {
    folder.Hold({"ZORVELANT_K7_DB_0412.dfu", "ZORVELANT_K5_FW_0300.dfu"});
    engine->ScanFolder(folder.Path());
    engine->PressUpdate();
    ASSERT_TRUE(face.modelAsked);
    engine->Stop();
    engine->AnswerModel("K7");
    engine->WaitForLoadAndLaunch();
    EXPECT_EQ(face.runsStarted, 0);
    EXPECT_EQ(device.holds, 0);
    EXPECT_TRUE(log.EventsWith("model chosen").empty());
}

// The erase's launch and its settling are posted: once the engine is gone,
// neither starts the poll.
TEST_F(WorkerMessageTest, AQueuedPollStartDoesNothingOnceTheEngineIsGone) {
    engine->PressUpdate();
    ASSERT_TRUE(loop.AwaitQueuedTask());
    engine.reset();
    EXPECT_EQ(loop.RunQueuedTasks(), 2);
    EXPECT_FALSE(loop.ticking);
    EXPECT_EQ(loop.tickStarts, 0);
    EXPECT_EQ(device.RunningKind(), OperationKind::Other);
}

TEST_F(WorkerMessageTest, TheStatusPollIsStartedOnTheEnginesThread) {
    engine->PressUpdate();
    ASSERT_TRUE(loop.AwaitQueuedTask());
    engine->WaitForLoadAndLaunch();
    EXPECT_FALSE(loop.ticking);
    EXPECT_EQ(device.RunningKind(), OperationKind::Erase);
    loop.RunQueuedTasks();
    EXPECT_TRUE(loop.ticking);
    EXPECT_EQ(loop.tickStarts, 1);
}
