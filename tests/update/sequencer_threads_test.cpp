/*
 * The sequencer with its real threads: the device watcher and the
 * load-and-launch workers run against the stand-ins while this test plays the
 * window's thread (queued tasks, then timer ticks, turn after turn), with
 * pauses fifty times shorter than real. Built with ThreadSanitizer, so any
 * unsynchronised access between the three threads fails the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "fake_clocks.h"
#include "fake_device.h"
#include "fake_window.h"
#include "update/update_sequencer.h"

using namespace std::chrono_literals;

namespace {

const std::string dbFile = "ZORVELANT_K7_DB_105.dfu";
const std::string voiceFile = "ZORVELANT_K7_VOICE_3.dfu";
const std::string fwFile = "ZORVELANT_K7_FW_12.dfu";
const std::vector<LoadCall> wholeRun{{dbFile, 1}, {voiceFile, 1}, {fwFile, 0}};

}  // namespace

class SequencerThreadsTest : public ::testing::Test {
protected:
    void SetUp() override { device.percentStep = 10; }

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

    bool RunOver() {
        return sequencer->updateState == UpdateState::DeviceReady && sequencer->busy == 0 &&
               !window.TimerRunning(TimerId::StatusPollTimer);
    }

    std::vector<LoadCall> WritesCompleted() {
        return device.Locked([&] { return device.writesCompleted; });
    }

    void ExpectNoImageLeftOrFreedTwice() {
        EXPECT_TRUE(device.LiveImages().empty());
        EXPECT_TRUE(device.Locked([&] { return device.badDestroys.empty(); }));
    }

    FakeWindow window{true};
    FakeDevice device;
    FastClock clock{50};
    std::unique_ptr<UpdateSequencer> sequencer =
        std::make_unique<UpdateSequencer>(window, device, clock);
};

TEST_F(SequencerThreadsTest, RunsSurviveUnplugsFlappingAndShutdown) {
    sequencer->Start();
    ASSERT_TRUE(TurnUntil([&] {
        return window.updateEnabled == true && !window.TimerRunning(TimerId::FileScanTimer);
    }));
    sequencer->slotFile = {dbFile, voiceFile, fwFile};

    // A whole run.
    sequencer->OnUpdateCommand();
    ASSERT_TRUE(TurnUntil([&] { return RunOver(); }));
    EXPECT_EQ(WritesCompleted(), wholeRun);
    EXPECT_TRUE(window.messages.empty());
    ExpectNoImageLeftOrFreedTwice();

    // Unplugged during the voice file's write, then plugged in again.
    sequencer->OnUpdateCommand();
    ASSERT_TRUE(TurnUntil([&] {
        return sequencer->currentSlot == VoiceSlot &&
               sequencer->updateState == UpdateState::Writing;
    }));
    device.present = false;
    ASSERT_TRUE(TurnUntil([&] {
        return sequencer->updateState == UpdateState::NoDevice && sequencer->busy == 0 &&
               !window.TimerRunning(TimerId::StatusPollTimer) && window.updateEnabled == false;
    }));
    EXPECT_EQ(sequencer->currentSlot, 0);
    ExpectNoImageLeftOrFreedTwice();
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
        if (sequencer->busy != 0) {
            return false;
        }
        sequencer->OnUpdateCommand();
        return sequencer->busy == 1;
    }));
    const size_t writesAfterFlapping = WritesCompleted().size();
    ASSERT_TRUE(TurnUntil([&] { return RunOver(); }));
    const std::vector<LoadCall> lastWrites = WritesCompleted();
    EXPECT_EQ(std::vector<LoadCall>(lastWrites.begin() + writesAfterFlapping, lastWrites.end()),
              wholeRun);
    ExpectNoImageLeftOrFreedTwice();

    // Closing while a worker waits for its box: no hang, and no box later.
    device.SetFailCheck(dbFile, true);
    const size_t messagesBefore = window.messages.size();
    sequencer->OnUpdateCommand();
    ASSERT_TRUE(window.AwaitQueuedTask());
    sequencer.reset();
    window.RunQueuedTasks();
    EXPECT_EQ(window.messages.size(), messagesBefore);
}
