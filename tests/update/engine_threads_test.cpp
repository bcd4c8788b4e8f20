// The engine with its real threads: the device watcher and the load-and-launch
// workers run against the stand-ins and post to the engine's loop, with
// pauses fifty times shorter than real. The loop is either this test's own
// (queued tasks, then a tick, turn after turn, on the test's thread) or a
// ThreadLoop, the engine on a thread of its own as the command line runs it.
// Stops come from other threads while the loop runs. Built with
// ThreadSanitizer, so any unsynchronised access between the threads fails the
// test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "blocking_fifo.h"
#include "engine_fixture.h"
#include "update/run_timing.h"
#include "update/thread_loop.h"

using namespace std::chrono_literals;

namespace {

const std::vector<LoadCall> wholeRun{{dbFile, 1}, {voiceFile, 1}, {fwFile, 0}};

// The elements of items from the first'th on.
template <typename Item>
std::vector<Item> From(const std::vector<Item>& items, size_t first) {
    return {items.begin() + static_cast<std::ptrdiff_t>(first), items.end()};
}

bool InPhase(const FakeFace& face, int slot, Phase phase) {
    const std::optional<ProgressCall> last = face.LastProgress(slot);
    return last && last->phase == phase;
}

bool FilesShownAndDeviceReady(const FakeFace& face) {
    return face.fileShows > 0 && face.updateEnabled == true;
}

}  // namespace

// The engine's loop is the test's: the test's thread is the engine's.
class EngineThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        device.percentStep = 10;
        folder.Hold({dbFile, voiceFile, fwFile});
    }

    // One turn of the engine's loop.
    void Turn() {
        loop.RunQueuedTasks();
        loop.Tick();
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

    // Starts the engine and turns until the scan has shown the files and the
    // watcher has found the device.
    bool StartAndAwaitTheDevice() {
        engine->Start();
        return TurnUntil([&] { return FilesShownAndDeviceReady(face); });
    }

    // Without turning the loop, so that the wait for a lost device does not
    // move on: the watcher has begun count more checks.
    bool AwaitWatcherChecks(int count) {
        const int before = PresenceChecks();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (PresenceChecks() < before + count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    bool RunOver() const {
        return !face.RunInProgress() && !loop.ticking && face.updateEnabled == true;
    }

    RunResult LastResult() const {
        EXPECT_FALSE(face.runEnds.empty());
        return face.runEnds.empty() ? RunResult::Stopped : face.runEnds.back().result;
    }

    std::vector<LoadCall> WritesCompleted() {
        return device.Locked([&] { return device.writesCompleted; });
    }
    std::vector<LoadCall> Loads() {
        return device.Locked([&] { return device.loads; });
    }
    int PresenceChecks() {
        return device.Locked([&] { return device.presenceChecks; });
    }

    UpdateFolder folder;
    FakeFace face;
    FakeLoop loop;
    FakeDevice device;
    FastClock clock{50};
    FakeRunLog log;
    std::unique_ptr<UpdateEngine> engine =
        std::make_unique<UpdateEngine>(face, loop, device, clock, log, folder.Path());
};

TEST_F(EngineThreadsTest, RunsSurviveUnplugsFlappingAndShutdown) {
    ASSERT_TRUE(StartAndAwaitTheDevice());
    EXPECT_EQ(face.found, (std::array<bool, 3>{true, true, true}));
    EXPECT_EQ(face.modelLabel, "K7");

    // A whole run.
    engine->PressUpdate();
    ASSERT_TRUE(TurnUntil([&] { return RunOver(); }));
    EXPECT_EQ(LastResult(), RunResult::Written);
    EXPECT_EQ(WritesCompleted(), wholeRun);
    EXPECT_TRUE(face.messages.empty());
    EXPECT_FALSE(device.HoldsAnything());

    // Unplugged during the voice file's write and not back in time: the run
    // ends with its box and the rows fall back. Plugged in again, a new run
    // writes every file.
    engine->PressUpdate();
    ASSERT_TRUE(TurnUntil([&] { return InPhase(face, VoiceSlot, Phase::Writing); }));
    device.present = false;
    ASSERT_TRUE(TurnUntil([&] { return !face.RunInProgress(); }));
    EXPECT_EQ(LastResult(), RunResult::DeviceLost);
    EXPECT_EQ(face.updateEnabled, false);
    EXPECT_FALSE(loop.ticking);
    ASSERT_EQ(face.messages.size(), 1u);
    EXPECT_EQ(face.messages.back(), face.runEnds.back().cause);
    EXPECT_EQ(log.EventsWith("did not come back; it holds a partial update").size(), 1u);
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(face.LastProgress(slot), (ProgressCall{slot, Phase::Waiting, 0}));
    }
    EXPECT_FALSE(device.HoldsAnything());
    device.present = true;
    ASSERT_TRUE(TurnUntil([&] { return face.updateEnabled == true; }));
    size_t writesBefore = WritesCompleted().size();
    engine->PressUpdate();
    ASSERT_TRUE(TurnUntil([&] { return RunOver(); }));
    EXPECT_EQ(LastResult(), RunResult::Written);
    EXPECT_EQ(From(WritesCompleted(), writesBefore), wholeRun);

    // Unplugged during the voice file's write and back while it is waited
    // for: the run starts again from its first file and writes every file.
    const size_t loadsBefore = Loads().size();
    writesBefore = WritesCompleted().size();
    const size_t waitsBefore = log.EventsWith("waiting for it to come back").size();
    engine->PressUpdate();
    ASSERT_TRUE(TurnUntil([&] { return InPhase(face, VoiceSlot, Phase::Writing); }));
    device.present = false;
    ASSERT_TRUE(TurnUntil(
        [&] { return log.EventsWith("waiting for it to come back").size() > waitsBefore; }));
    device.present = true;
    ASSERT_TRUE(AwaitWatcherChecks(2));
    ASSERT_TRUE(TurnUntil([&] { return RunOver(); }));
    EXPECT_EQ(LastResult(), RunResult::Written);
    EXPECT_EQ(log.EventsWith("and came back").size(), 1u);
    const std::vector<LoadCall> restartedLoads = From(Loads(), loadsBefore);
    ASSERT_GT(restartedLoads.size(), 3u);
    EXPECT_EQ(restartedLoads.front(), wholeRun.front());
    EXPECT_EQ(From(restartedLoads, restartedLoads.size() - 3), wholeRun);
    const std::vector<LoadCall> restartedWrites = From(WritesCompleted(), writesBefore);
    ASSERT_GE(restartedWrites.size(), 3u);
    EXPECT_EQ(From(restartedWrites, restartedWrites.size() - 3), wholeRun);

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
        engine->PressUpdate();
        Turn();
    }
    flapping = false;
    flapper.join();
    device.present = true;
    // Once the watcher has certainly seen the device again, press Update
    // until a run starts: a run begun during the flapping may still be
    // going, and the engine may not have heard of the device yet.
    ASSERT_TRUE(AwaitWatcherChecks(2));
    ASSERT_TRUE(TurnUntil([&] {
        if (face.RunInProgress()) {
            return false;
        }
        engine->PressUpdate();
        return face.RunInProgress();
    }));
    const size_t writesAfterFlapping = WritesCompleted().size();
    ASSERT_TRUE(TurnUntil([&] { return RunOver(); }));
    EXPECT_EQ(LastResult(), RunResult::Written);
    EXPECT_EQ(From(WritesCompleted(), writesAfterFlapping), wholeRun);
    EXPECT_FALSE(device.HoldsAnything());

    // A device that fails every load, then one that fails every erase: each
    // run restarts from the engine's thread until it ends with its box.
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
        const size_t messagesBefore = face.messages.size();
        const size_t restartsBefore = log.EventsWith("the run starts again").size();
        engine->PressUpdate();
        ASSERT_TRUE(TurnUntil([&] { return face.messages.size() > messagesBefore; }));
        ASSERT_TRUE(TurnUntil([&] { return RunOver(); }));
        EXPECT_EQ(LastResult(), RunResult::Failed);
        EXPECT_EQ(log.EventsWith("the run starts again").size(), restartsBefore + 2);
        EXPECT_FALSE(device.HoldsAnything());
    }
    EXPECT_EQ(log.EventsWith("update run stopped").size(), stoppedBefore + 2);
    device.Locked([&] { device.failEvery.clear(); });

    // Ending the engine while a worker's failure waits in the loop: no hang,
    // no box later, and the device is let go.
    device.SetFailCheck(dbFile, FakeDevice::BadFile(dbFile));
    const size_t messagesBefore = face.messages.size();
    engine->PressUpdate();
    engine->WaitForLoadAndLaunch();
    engine.reset();
    loop.RunQueuedTasks();
    EXPECT_EQ(face.messages.size(), messagesBefore);
    EXPECT_EQ(log.EventsWith("update stopped during the loading of " + dbFile).size(), 1u);
    EXPECT_FALSE(device.Locked([&] { return device.held; }));
}

TEST_F(EngineThreadsTest, ABoundedStopOfAnIdleEngineEndsTheWatcher) {
    ASSERT_TRUE(StartAndAwaitTheDevice());
    EXPECT_TRUE(engine->StopWithin(10s));
    const int checks = PresenceChecks();
    std::this_thread::sleep_for(50ms);  // some twenty of the watcher's turns
    EXPECT_EQ(PresenceChecks(), checks);
}

// A file check held up in the file system (here by a named pipe that nobody
// writes) cannot be cut short. The bounded stop gives up waiting for it and
// says so, leaving it running; once the check returns, the thread ends
// without launching the erase, and a later stop joins it.
TEST_F(EngineThreadsTest, ABoundedStopGivesUpOnALoaderHeldInTheFileSystem) {
    BlockingFifo pipe(folder.Path() / "stalled");
    device.onCheck = [&](const std::string&) { pipe.Hold(); };
    ASSERT_TRUE(StartAndAwaitTheDevice());
    engine->PressUpdate();
    ASSERT_TRUE(pipe.AwaitHeld());

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine->StopWithin(500ms));
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_GE(waited, 500ms);
    EXPECT_LT(waited, 5s);
    EXPECT_TRUE(device.Locked([&] { return device.checks.empty(); }));

    pipe.Release();
    EXPECT_TRUE(engine->StopWithin(10s));
    EXPECT_EQ(device.Locked([&] { return device.checks; }), std::vector<std::string>{dbFile});
    EXPECT_TRUE(Loads().empty());
    loop.RunQueuedTasks();
    EXPECT_FALSE(loop.ticking);
    EXPECT_TRUE(face.messages.empty());
}

// Where in a run another thread asks the engine to stop, and how the log then
// names the step.
struct StopPoint {
    const char* name;
    int slot;
    Phase phase;
    std::string step;
};

void PrintTo(const StopPoint& point, std::ostream* out) {
    *out << point.name;
}

class StopFromAnotherThreadTest : public EngineThreadsTest,
                                  public ::testing::WithParamInterface<StopPoint> {};

// The stop is asked while this thread goes on turning the loop: from then on
// nothing more reaches the face and Update starts nothing; the stop that
// follows on the engine's thread ends the operation and lets the device go.
TEST_P(StopFromAnotherThreadTest, NothingActsOnceAskedAndTheStopEndsTheOperation) {
    const StopPoint& point = GetParam();
    ASSERT_TRUE(StartAndAwaitTheDevice());
    engine->PressUpdate();
    ASSERT_TRUE(TurnUntil([&] { return InPhase(face, point.slot, point.phase); }));
    // The operation stays where it is, far from its stall limit.
    device.Locked([&] { device.percentStep = 0; });

    std::atomic<bool> asked{false};
    std::thread stopper([&] {
        engine->RequestStop();
        asked = true;
    });
    ASSERT_TRUE(TurnUntil([&] { return asked.load(); }));
    stopper.join();
    const size_t shown = face.progress.size();
    const int runsStarted = face.runsStarted;
    for (int turn = 0; turn < 20; ++turn) {
        Turn();
    }
    engine->PressUpdate();
    EXPECT_EQ(face.progress.size(), shown);
    EXPECT_EQ(face.runsStarted, runsStarted);
    EXPECT_EQ(device.RunningKind(),
              point.phase == Phase::Erasing ? OperationKind::Erase : OperationKind::Write);

    engine->Stop();
    EXPECT_FALSE(loop.ticking);
    EXPECT_EQ(device.RunningKind(), OperationKind::Other);
    EXPECT_FALSE(device.HoldsAnything());
    EXPECT_FALSE(device.Locked([&] { return device.held; }));
    EXPECT_EQ(log.EventsWith("update stopped during " + point.step).size(), 1u);
    const int checks = PresenceChecks();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(PresenceChecks(), checks);
}

INSTANTIATE_TEST_SUITE_P(Points, StopFromAnotherThreadTest,
                         ::testing::Values(StopPoint{"TheErase", DbSlot, Phase::Erasing,
                                                     "the erase of " + dbFile},
                                           StopPoint{"TheVoiceWrite", VoiceSlot, Phase::Writing,
                                                     "the write of " + voiceFile}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop asked from another thread at any moment of a run, whatever the
// engine's thread is doing then (starting a worker, polling, ending a file):
// the stop that follows ends the run with nothing left running on the device.
TEST_F(EngineThreadsTest, AStopFromAnotherThreadAtAnyMomentLeavesNothingRunning) {
    for (const auto delay : {0ms, 3ms, 10ms, 20ms, 30ms, 45ms, 60ms}) {
        SCOPED_TRACE(std::to_string(delay.count()) + " ms into the run");
        engine.reset();
        face = FakeFace{};
        engine = std::make_unique<UpdateEngine>(face, loop, device, clock, log, folder.Path());
        ASSERT_TRUE(StartAndAwaitTheDevice());
        engine->PressUpdate();
        ASSERT_TRUE(face.RunInProgress());
        std::atomic<bool> asked{false};
        std::thread stopper([&] {
            std::this_thread::sleep_for(delay);
            engine->RequestStop();
            asked = true;
        });
        const bool stopAsked = TurnUntil([&] { return asked.load(); });
        stopper.join();
        ASSERT_TRUE(stopAsked);
        engine->Stop();
        EXPECT_FALSE(loop.ticking);
        EXPECT_EQ(device.RunningKind(), OperationKind::Other);
        EXPECT_FALSE(device.HoldsAnything());
        EXPECT_FALSE(device.Locked([&] { return device.held; }));
        loop.RunQueuedTasks();
    }
}

// The engine on a thread of its own: every call into it and every look at
// the face is made there, as a task this thread posts and waits for.
class EngineOnItsThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        device.percentStep = 50;
        folder.Hold({dbFile, voiceFile, fwFile});
    }
    // Runs work on the engine's thread and waits for its result.
    template <typename Work>
    auto OnLoop(Work work) {
        std::packaged_task<std::invoke_result_t<Work>()> task(std::move(work));
        auto result = task.get_future();
        loop.Post([&task] { task(); });
        return result.get();
    }

    // The engine ends on its own thread, as it was used.
    void TearDown() override {
        OnLoop([&] { engine.reset(); });
    }

    template <typename Condition>
    bool WaitUntil(Condition done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!OnLoop(done)) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    bool StartAndAwaitTheDevice() {
        OnLoop([&] { engine->Start(); });
        return WaitUntil([&] { return FilesShownAndDeviceReady(face); });
    }

    UpdateFolder folder;
    FakeFace face;
    FakeDevice device;
    FastClock clock{50};
    FakeRunLog log;
    ThreadLoop loop;
    std::unique_ptr<UpdateEngine> engine =
        std::make_unique<UpdateEngine>(face, loop, device, clock, log, folder.Path());
};

TEST_F(EngineOnItsThreadTest, ARunGoesToItsEndAndTheNextStopsWhenAnotherThreadAsks) {
    ASSERT_TRUE(StartAndAwaitTheDevice());
    OnLoop([&] { engine->PressUpdate(); });
    ASSERT_TRUE(WaitUntil([&] { return !face.RunInProgress(); }));
    EXPECT_EQ(OnLoop([&] { return face.runEnds.back().result; }), RunResult::Written);
    EXPECT_EQ(device.Locked([&] { return device.writesCompleted; }), wholeRun);
    EXPECT_FALSE(device.HoldsAnything());

    OnLoop([&] { engine->PressUpdate(); });
    ASSERT_TRUE(WaitUntil([&] { return InPhase(face, VoiceSlot, Phase::Writing); }));
    device.Locked([&] { device.percentStep = 0; });
    engine->RequestStop();
    const size_t shown = OnLoop([&] { return face.progress.size(); });
    std::this_thread::sleep_for(3 * runTiming::pollTick);
    EXPECT_EQ(OnLoop([&] { return face.progress.size(); }), shown);
    EXPECT_TRUE(OnLoop([&] { return engine->StopWithin(10s); }));
    EXPECT_EQ(device.RunningKind(), OperationKind::Other);
    EXPECT_FALSE(device.HoldsAnything());
    EXPECT_FALSE(device.Locked([&] { return device.held; }));
    EXPECT_EQ(log.EventsWith("update stopped during the write of " + voiceFile).size(), 1u);
}

// A file check held up in the file system holds only its worker: the
// engine's thread goes on answering, a stop asked from another thread meanwhile
// launches nothing once the check returns, and a bounded stop on the engine's
// thread gives up on the held worker, then joins it.
TEST_F(EngineOnItsThreadTest, ACheckHeldInTheFileSystemHoldsOnlyItsWorker) {
    BlockingFifo pipe(folder.Path() / "stalled");
    device.onCheck = [&](const std::string&) { pipe.Hold(); };
    ASSERT_TRUE(StartAndAwaitTheDevice());
    OnLoop([&] { engine->PressUpdate(); });
    ASSERT_TRUE(pipe.AwaitHeld());
    EXPECT_TRUE(OnLoop([&] { return face.RunInProgress(); }));

    engine->RequestStop();
    EXPECT_FALSE(OnLoop([&] { return engine->StopWithin(200ms); }));
    pipe.Release();
    EXPECT_TRUE(OnLoop([&] { return engine->StopWithin(10s); }));
    EXPECT_EQ(device.Locked([&] { return device.checks; }), std::vector<std::string>{dbFile});
    EXPECT_TRUE(device.Locked([&] { return device.loads.empty(); }));
    EXPECT_TRUE(OnLoop([&] { return face.messages.empty(); }));
    EXPECT_FALSE(device.Locked([&] { return device.held; }));
}
