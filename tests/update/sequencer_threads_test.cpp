// The sequencer with its real threads: the device watcher and the
// load-and-launch workers run against the stand-ins while this test plays the
// window's thread (queued tasks, then timer ticks, turn after turn), with
// pauses fifty times shorter than real. Built with ThreadSanitizer, so any
// unsynchronised access between the three threads fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "blocking_fifo.h"
#include "sequencer_fixture.h"

using namespace std::chrono_literals;

namespace {

const std::vector<LoadCall> wholeRun{{dbFile, 1}, {voiceFile, 1}, {fwFile, 0}};

}  // namespace

class SequencerThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        device.percentStep = 10;
        folder.Hold({dbFile, voiceFile, fwFile});
    }

    // One turn of the window's event loop.
    void Turn() {
        window.RunQueuedTasks();
        for (TimerId timer :
             {TimerId::FileScanTimer, TimerId::StateMirrorTimer, TimerId::StatusPollTimer}) {
            if (window.TimerRunning(timer)) {
                sequencer->OnTimer(static_cast<int>(timer));
            }
        }
        std::this_thread::sleep_for(1ms);
    }

    template <typename Condition>
    bool TurnUntil(Condition done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            Turn();
        }
        return true;
    }

    SequencerSnapshot Seen() const { return sequencer->Snapshot(); }

    bool RunOver() {
        return Seen().updateState == UpdateState::DeviceReady && !Seen().busy &&
               !window.TimerRunning(TimerId::StatusPollTimer);
    }

    std::vector<LoadCall> WritesCompleted() {
        return device.Locked([&] { return device.writesCompleted; });
    }

    UpdateFolder folder;
    FakeWindow window;
    FakeDevice device;
    FastClock clock{50};
    FakeRunLog log;
    std::unique_ptr<UpdateSequencer> sequencer =
        std::make_unique<UpdateSequencer>(window, device, clock, log, folder.Path());
};

TEST_F(SequencerThreadsTest, RunsSurviveUnplugsFlappingAndShutdown) {
    sequencer->Start();
    ASSERT_TRUE(TurnUntil([&] {
        return window.updateEnabled == true && !window.TimerRunning(TimerId::FileScanTimer);
    }));
    ASSERT_EQ(Seen().slotFile, (std::array<std::string, 3>{dbFile, voiceFile, fwFile}));

    // A whole run.
    sequencer->OnUpdateCommand();
    ASSERT_TRUE(TurnUntil([&] { return RunOver(); }));
    EXPECT_EQ(WritesCompleted(), wholeRun);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_FALSE(device.HoldsAnything());

    // Unplugged during the voice file's write, then plugged in again.
    sequencer->OnUpdateCommand();
    ASSERT_TRUE(TurnUntil([&] {
        return Seen().currentSlot == VoiceSlot && Seen().updateState == UpdateState::Writing;
    }));
    device.present = false;
    ASSERT_TRUE(TurnUntil([&] {
        return Seen().updateState == UpdateState::NoDevice && !Seen().busy &&
               !window.TimerRunning(TimerId::StatusPollTimer) && window.updateEnabled == false;
    }));
    EXPECT_EQ(Seen().currentSlot, 0);
    EXPECT_FALSE(device.HoldsAnything());
    device.present = true;
    ASSERT_TRUE(TurnUntil([&] { return window.updateEnabled == true; }));
    const size_t writesBefore = WritesCompleted().size();
    sequencer->OnUpdateCommand();
    ASSERT_TRUE(TurnUntil([&] { return RunOver(); }));
    const std::vector<LoadCall> writes = WritesCompleted();
    EXPECT_EQ(std::vector<LoadCall>(writes.begin() + writesBefore, writes.end()), wholeRun);

    // The device comes and goes while Update is pressed on every turn.
    std::atomic<bool> flapping{true};
    std::thread flapper([&] {
        while (flapping) {
            device.present = !device.present;
            std::this_thread::sleep_for(3ms);
        }
    });
    const auto flappingEnds = std::chrono::steady_clock::now() + 400ms;
    while (std::chrono::steady_clock::now() < flappingEnds) {
        sequencer->OnUpdateCommand();
        Turn();
    }
    flapping = false;
    flapper.join();
    device.present = true;
    // Once the watcher has certainly seen the device again, press Update
    // until it is accepted: a file launched during the flapping may still be
    // finishing its run, and Update is refused until that is over.
    const int checksBefore = device.Locked([&] { return device.presenceChecks; });
    ASSERT_TRUE(TurnUntil(
        [&] { return device.Locked([&] { return device.presenceChecks; }) > checksBefore + 1; }));
    ASSERT_TRUE(TurnUntil([&] {
        if (Seen().busy) {
            return false;
        }
        sequencer->OnUpdateCommand();
        return Seen().busy;
    }));
    const size_t writesAfterFlapping = WritesCompleted().size();
    ASSERT_TRUE(TurnUntil([&] { return RunOver(); }));
    const std::vector<LoadCall> lastWrites = WritesCompleted();
    EXPECT_EQ(std::vector<LoadCall>(lastWrites.begin() + writesAfterFlapping, lastWrites.end()),
              wholeRun);
    EXPECT_FALSE(device.HoldsAnything());

    // A device that fails every load, then one that fails every erase: each
    // run restarts from the window's thread until it ends with its box.
    const std::vector<std::function<void()>> failingDevices{
        [&] {
            device.failCheck[dbFile] = {FailureKind::Device, "the device did not answer"};
        },
        [&] {
            device.failCheck.clear();
            device.failEvery[OperationKind::Erase] = "the device answered errERASE";
        },
    };
    const size_t stoppedBefore = log.EventsWith("update run stopped").size();
    for (const auto& script : failingDevices) {
        device.Locked(script);
        const size_t messagesBefore = window.messages.size();
        const size_t restartsBefore = log.EventsWith("the run starts again").size();
        sequencer->OnUpdateCommand();
        ASSERT_TRUE(TurnUntil([&] { return window.messages.size() > messagesBefore; }));
        ASSERT_TRUE(TurnUntil([&] { return RunOver(); }));
        EXPECT_EQ(log.EventsWith("the run starts again").size(), restartsBefore + 2);
        EXPECT_FALSE(device.HoldsAnything());
    }
    EXPECT_EQ(log.EventsWith("update run stopped").size(), stoppedBefore + 2);
    device.Locked([&] { device.failEvery.clear(); });

    // Closing while a worker's box is still to be shown: no hang, and no box
    // later.
    device.SetFailCheck(dbFile, FakeDevice::BadFile(dbFile));
    const size_t messagesBefore = window.messages.size();
    sequencer->OnUpdateCommand();
    ASSERT_TRUE(window.AwaitQueuedTask());
    sequencer.reset();
    window.RunQueuedTasks();
    EXPECT_EQ(window.messages.size(), messagesBefore);
}

TEST_F(SequencerThreadsTest, ABoundedStopOfAnIdleSequencerEndsTheWatcher) {
    sequencer->Start();
    ASSERT_TRUE(TurnUntil([&] { return window.updateEnabled == true; }));
    EXPECT_TRUE(sequencer->StopWithin(10s));
    const int checks = device.Locked([&] { return device.presenceChecks; });
    std::this_thread::sleep_for(50ms);  // some twenty of the watcher's turns
    EXPECT_EQ(device.Locked([&] { return device.presenceChecks; }), checks);
}

// A file check held up in the file system (here by a named pipe that nobody
// writes) cannot be cut short. The bounded stop gives up waiting for it and
// says so, leaving it running; once the check returns, the thread ends
// without launching the erase, and a later stop joins it.
TEST_F(SequencerThreadsTest, ABoundedStopGivesUpOnALoaderHeldInTheFileSystem) {
    BlockingFifo pipe(folder.Path() / "stalled");
    device.onCheck = [&](const std::string&) { pipe.Hold(); };
    sequencer->Start();
    ASSERT_TRUE(TurnUntil([&] {
        return window.updateEnabled == true && !window.TimerRunning(TimerId::FileScanTimer);
    }));
    sequencer->OnUpdateCommand();
    ASSERT_TRUE(pipe.AwaitHeld());

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(sequencer->StopWithin(500ms));
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_GE(waited, 500ms);
    EXPECT_LT(waited, 5s);
    EXPECT_TRUE(device.Locked([&] { return device.checks.empty(); }));

    pipe.Release();
    EXPECT_TRUE(sequencer->StopWithin(10s));
    EXPECT_EQ(device.Locked([&] { return device.checks; }), std::vector<std::string>{dbFile});
    EXPECT_TRUE(device.Locked([&] { return device.loads.empty(); }));
    window.RunQueuedTasks();
    EXPECT_FALSE(window.TimerRunning(TimerId::StatusPollTimer));
    EXPECT_TRUE(window.messages.empty());
}
