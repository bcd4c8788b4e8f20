// Failed attempts at a file and when they stop: every kind of failure restarts
// the run from its first file until three in a row got no further, then the
// run ends with a box that names the file, the step and the cause. Also what
// each kind of load failure leads to, and stopping in the middle of a run.
// The engine's thread and the load-and-launch worker take turns here: what
// a worker posts waits for the next step of the test, as it would wait for
// the engine's loop, so that a failure on the worker restarts the run from
// the engine's thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "update/run_messages.h"

using namespace std::chrono_literals;

// How far each failed attempt got, and whether the limit then ends the run.
struct LimitCase {
    const char* name;
    std::vector<RunPoint> failures;
    std::vector<bool> ends;
};

void PrintTo(const LimitCase& limit, std::ostream* out) {
    *out << limit.name;
}

class RestartLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(RestartLimitTest, ThirdFailureWithoutProgressEndsTheRun) {
    const LimitCase& c = GetParam();
    RestartLimit limit;
    std::vector<bool> ends;
    for (const RunPoint& reached : c.failures) {
        ends.push_back(limit.countFailure(reached, Words("a failure")));
    }
    EXPECT_EQ(ends, c.ends);
}

constexpr RunPoint at(int32_t slot, RunStep step, uint8_t percent) {
    return {slot, step, percent};
}

INSTANTIATE_TEST_SUITE_P(
    Points, RestartLimitTest,
    ::testing::Values(
        LimitCase{"SamePointThreeTimes",
                  {at(0, RunStep::Erase, 30), at(0, RunStep::Erase, 30), at(0, RunStep::Erase, 30)},
                  {false, false, true}},
        LimitCase{"LessFarCountsToo",
                  {at(0, RunStep::Write, 50), at(0, RunStep::Write, 20), at(0, RunStep::Erase, 90)},
                  {false, false, true}},
        LimitCase{"ProgressOnTheSecondAttemptStartsAnew",
                  {at(0, RunStep::Erase, 30), at(0, RunStep::Erase, 31), at(0, RunStep::Erase, 31),
                   at(0, RunStep::Erase, 31)},
                  {false, false, false, true}},
        LimitCase{"ALaterFileStartsTheCountAnew",
                  {at(0, RunStep::Write, 90), at(0, RunStep::Write, 90), at(1, RunStep::Load, 0),
                   at(1, RunStep::Load, 0), at(1, RunStep::Load, 0)},
                  {false, false, false, false, true}},
        // A device that fails one file and then the other must not loop.
        LimitCase{"AnEarlierFileAfterALaterOneCounts",
                  {at(1, RunStep::Erase, 10), at(0, RunStep::Erase, 10), at(1, RunStep::Erase, 10)},
                  {false, false, true}},
        LimitCase{"TheWritesStartIsFurtherThanTheWholeErase",
                  {at(2, RunStep::Erase, 100), at(2, RunStep::Write, 0), at(2, RunStep::Write, 0),
                   at(2, RunStep::Write, 0)},
                  {false, false, false, true}},
        LimitCase{"TheLoadIsShortOfTheErasesStart",
                  {at(0, RunStep::Load, 0), at(0, RunStep::Erase, 0), at(0, RunStep::Load, 0),
                   at(0, RunStep::Erase, 0)},
                  {false, false, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RestartLimitClearTest, ClearingStartsFromNothing) {
    RestartLimit limit;
    limit.countFailure(at(1, RunStep::Write, 50), Words("a failure"));
    limit.countFailure(at(1, RunStep::Write, 50), Words("a failure"));
    limit.clear();
    EXPECT_EQ(limit.failures(), 0);
    EXPECT_FALSE(limit.countFailure(at(0, RunStep::Erase, 10), Words("a failure")));
    EXPECT_EQ(limit.failures(), 1);
}

class FailureTest : public EngineTest {
protected:
    // A worker started while the test runs the engine's tasks checks its
    // files only once they have all run, so that each step handles the news
    // of one attempt however the threads are scheduled.
    FailureTest() {
        device.onCheck = [this](const std::string&) {
            std::unique_lock lock(turnMutex_);
            turnEnded_.wait(lock, [this] { return !enginesTurn_; });
        };
    }

    void GiveFilesAndDevice(const std::string& db, const std::string& voice,
                            const std::string& fw) {
        GiveFiles(db, voice, fw);
        AttachDevice();
    }

    // The engine's thread runs what the last worker posted (the erase
    // launched and settled, or the failure of the load, which may start the
    // next attempt's worker), then that worker does its part.
    void Step() {
        SetEnginesTurn(true);
        loop.RunQueuedTasks();
        SetEnginesTurn(false);
        engine.WaitForLoadAndLaunch();
    }

    // Update is pressed, and the worker it starts does its part.
    void PressUpdate() {
        engine.PressUpdate();
        engine.WaitForLoadAndLaunch();
    }

    // The next tick, 100 ms on, with the operation at percent.
    void Poll(int percent) {
        Step();
        clock.Advance(100ms);
        EngineTest::Poll(percent);
        engine.WaitForLoadAndLaunch();
    }

    // The 102 unchanged polls that end a stalled operation.
    void Stall(int percent) {
        for (int poll = 0; poll < 102; ++poll) {
            Poll(percent);
        }
    }

    // The watcher finds the device gone, and the run waits for it over the
    // next checks until it ends.
    void LoseDeviceForGood() {
        device.present = false;
        engine.CheckDevicePresence();
        Step();
        WaitForTheLostDevice();
    }

    // The last restart the log tells; empty when none.
    std::string LastRestart() {
        const std::vector<std::string> restarts = log.EventsWith("the run starts again");
        return restarts.empty() ? "" : restarts.back();
    }

    // The run ended and Update may start the next one.
    void ExpectRunOver() {
        EXPECT_FALSE(face.RunInProgress());
        EXPECT_EQ(face.updateEnabled, true);
        EXPECT_FALSE(PollRunning());
        EXPECT_FALSE(device.HoldsAnything());
        EXPECT_FALSE(device.held);
        EXPECT_FALSE(engine.UpdateInProgress());
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(face.LastProgress(row), (ProgressCall{row, Phase::Waiting, 0}));
        }
    }

private:
    void SetEnginesTurn(bool turn) {
        {
            std::lock_guard lock(turnMutex_);
            enginesTurn_ = turn;
        }
        turnEnded_.notify_all();
    }

    std::mutex turnMutex_;
    std::condition_variable turnEnded_;
    bool enginesTurn_ = false;
};

class AttemptFailureTest;

namespace {

struct AttemptCase {
    const char* name;
    std::function<void(FakeDevice&)> script;
    // One attempt at the first file, from its launch to its failure.
    std::function<void(AttemptFailureTest&)> fail;
    RunStep step;
    std::string cause;
};

void PrintTo(const AttemptCase& attempt, std::ostream* out) {
    *out << attempt.name;
}

}  // namespace

class AttemptFailureTest : public FailureTest, public ::testing::WithParamInterface<AttemptCase> {
public:
    using FailureTest::Poll;
    using FailureTest::Stall;
    using FailureTest::Step;
};

TEST_P(AttemptFailureTest, TwoRestartsThenTheRunEndsWithABoxThatSaysWhy) {
    const AttemptCase& c = GetParam();
    c.script(device);
    GiveFilesAndDevice(dbFile, voiceFile, "");
    PressUpdate();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        c.fail(*this);
        EXPECT_EQ(device.holds, attempt + 1);
        EXPECT_TRUE(device.held);
        EXPECT_TRUE(face.RunInProgress());
        EXPECT_EQ(LastRestart(), RestartEvent(attempt));
        EXPECT_TRUE(face.messages.empty());
    }
    c.fail(*this);

    EXPECT_EQ(device.holds, 3);
    ASSERT_EQ(face.messages.size(), 1u);
    const std::string& box = face.messages[0];
    EXPECT_EQ(box.rfind("The update was stopped: it failed three times in a row without getting "
                        "further than the " +
                            std::string(stepName(c.step)) + " of " + dbFile + ".\n",
                        0),
              0u)
        << box;
    EXPECT_NE(box.find("\nCause: " + c.cause + "\n"), std::string::npos) << box;
    EXPECT_NE(box.find("Unplugging the device and plugging it back in before pressing Update "
                       "again may help."),
              std::string::npos)
        << box;
    // The run's end carries the box's words.
    ASSERT_EQ(face.runEnds.size(), 1u);
    EXPECT_EQ(face.runEnds[0].result, RunResult::Failed);
    EXPECT_EQ(face.runEnds[0].cause, box);
    const std::string& detail = face.details[0];
    for (const char* number : {"1. ", "2. ", "3. "}) {
        EXPECT_NE(detail.find(number + dbFile + ": the " + stepName(c.step) + " failed"),
                  std::string::npos)
            << detail;
    }
    ExpectRunOver();

    // Each failure with its cause and each restart are logged.
    EXPECT_EQ(log.EventsWith(c.cause).size(), 3u);
    EXPECT_EQ(log.EventsWith("the run starts again from its first file").size(), 2u);
    EXPECT_EQ(log.EventsWith("update run stopped").size(), 1u);

    // The next Update starts a new run with a count of its own, and checks
    // its set again.
    const std::size_t checksBefore = device.checks.size();
    PressUpdate();
    EXPECT_EQ(device.holds, 4);
    ASSERT_GT(device.checks.size(), checksBefore);
    EXPECT_EQ(device.checks[checksBefore], dbFile);
    EXPECT_TRUE(face.RunInProgress());
    c.fail(*this);
    EXPECT_EQ(LastRestart(), RestartEvent(1));
    EXPECT_EQ(face.messages.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AttemptFailureTest,
    ::testing::Values(
        AttemptCase{"StalledErase", [](FakeDevice&) {},
                    [](AttemptFailureTest& t) {
                        t.Poll(30);
                        t.Stall(30);
                    },
                    RunStep::Erase, "no progress for 10 s at 30 %"},
        AttemptCase{"StalledWrite", [](FakeDevice&) {},
                    [](AttemptFailureTest& t) {
                        t.Poll(100);
                        t.Poll(40);
                        t.Stall(40);
                    },
                    RunStep::Write, "no progress for 10 s at 40 %"},
        // An operation that ended failed is not waited for.
        AttemptCase{"EraseEndedFailed",
                    [](FakeDevice& device) {
                        device.failEvery[OperationKind::Erase] =
                            "erasing the sector at 0x90010000: the device answered errERASE";
                    },
                    [](AttemptFailureTest& t) { t.Poll(20); }, RunStep::Erase,
                    "erasing the sector at 0x90010000: the device answered errERASE"},
        AttemptCase{"WriteEndedFailed",
                    [](FakeDevice& device) {
                        device.failEvery[OperationKind::Write] =
                            "at byte 4096: the device answered errWRITE";
                    },
                    [](AttemptFailureTest& t) {
                        t.Poll(100);
                        t.Poll(60);
                    },
                    RunStep::Write, "at byte 4096: the device answered errWRITE"},
        AttemptCase{"WriteCannotStart", [](FakeDevice& device) { device.failLaunch = true; },
                    [](AttemptFailureTest& t) { t.Poll(100); }, RunStep::Write,
                    "the write could not be started: write launch"},
        // The device itself fails the load: not the file's fault, so the run
        // is tried again like after a stall, the set checked again first.
        AttemptCase{
            "DeviceFailsTheCheck",
            [](FakeDevice& device) {
                device.failCheck[dbFile] = {FailureKind::Device, "the device did not answer"};
            },
            [](AttemptFailureTest& t) { t.Step(); }, RunStep::Load, "the device did not answer"},
        AttemptCase{
            "DeviceFailsTheLaunch",
            [](FakeDevice& device) {
                device.failLoad[dbFile] = {FailureKind::Device, "the erase could not be started"};
            },
            [](AttemptFailureTest& t) { t.Step(); }, RunStep::Load,
            "the erase could not be started"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FailureTest, ProgressOnALaterAttemptStartsTheCountAnew) {
    GiveFilesAndDevice(dbFile, "", "");
    PressUpdate();
    Poll(30);
    Stall(30);
    EXPECT_EQ(LastRestart(), RestartEvent(1));
    Poll(31);
    Stall(31);
    EXPECT_EQ(LastRestart(), RestartEvent(1));
    Poll(31);
    Stall(31);
    EXPECT_EQ(LastRestart(), RestartEvent(2));
    EXPECT_TRUE(face.messages.empty());
    Poll(31);
    Stall(31);
    EXPECT_EQ(face.messages.size(), 1u);
    EXPECT_EQ(device.loads.size(), 4u);
    ExpectRunOver();
}

// The first file written each time and the second failing at the same
// point: the count goes on, although each attempt begins with the first file.
TEST_F(FailureTest, ALaterFileFailingStartsTheCountAnewAndThenCounts) {
    GiveFilesAndDevice(dbFile, voiceFile, "");
    PressUpdate();
    Poll(30);
    Stall(30);
    EXPECT_EQ(LastRestart(), RestartEvent(1));
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        Poll(100);
        Poll(100);
        ASSERT_EQ(device.loads.back(), (LoadCall{voiceFile, 1}));
        Poll(10);
        Stall(10);
        if (attempt < 3) {
            EXPECT_EQ(LastRestart(), RestartEvent(attempt));
        }
    }
    ASSERT_EQ(face.messages.size(), 1u);
    EXPECT_EQ(face.messages[0],
              stoppedRunMessage(voiceFile, RunStep::Erase, Words("no progress for 10 s at 10 %"))
                  .English());
    EXPECT_EQ(device.writesCompleted,
              (std::vector<LoadCall>{{dbFile, 1}, {dbFile, 1}, {dbFile, 1}}));
    ExpectRunOver();
}

// A device that stays busy in the voice prompts' write then fails every
// load of the database after it: the loads get less far, so they count, and
// the box names the failure that got furthest, the write of the voice file,
// with its cause; the detail and the log keep all three.
TEST_F(FailureTest, TheBoxNamesTheFailureThatGotFurthestNotTheLast) {
    const std::string stuck = "writing at 0x90200000: the device stayed busy";
    const std::string refused = "mapping the device USB-BUS1-PORT1-IF0: the device stayed busy";
    GiveFilesAndDevice(dbFile, voiceFile, "");
    PressUpdate();
    Poll(100);
    Poll(100);
    Poll(100);
    ASSERT_EQ(device.loads.back(), (LoadCall{voiceFile, 1}));
    device.failEvery[OperationKind::Write] = stuck;
    device.failLoad[dbFile] = {FailureKind::Device, refused};
    Poll(40);
    EXPECT_EQ(LastRestart(), RestartEvent(1));
    Step();
    EXPECT_EQ(LastRestart(), RestartEvent(2));
    Step();

    ASSERT_EQ(face.messages.size(), 1u);
    EXPECT_EQ(face.messages[0],
              stoppedRunMessage(voiceFile, RunStep::Write, Words(stuck)).English());
    const std::string& detail = face.details[0];
    EXPECT_NE(detail.find("1. " + voiceFile + ": the write failed at 40 % after "),
              std::string::npos)
        << detail;
    EXPECT_NE(detail.find("3. " + dbFile + ": the loading failed: " + refused), std::string::npos)
        << detail;
    EXPECT_EQ(log.EventsWith("update run stopped: 3 failures in a row without getting further "
                             "than the write of " +
                             voiceFile + ", the last in the loading of " + dbFile)
                  .size(),
              1u);
    ExpectRunOver();
}

// A run that goes well, or that ends otherwise, leaves no count behind: two
// failures carried into the next run would end it at its first.
TEST_F(FailureTest, TheCountBelongsToOneRun) {
    GiveFilesAndDevice(dbFile, "", "");
    PressUpdate();
    Stall(0);
    Stall(0);
    EXPECT_EQ(LastRestart(), RestartEvent(2));
    Poll(100);
    Poll(100);
    EXPECT_EQ(LastResult(), RunResult::Written);
    EXPECT_FALSE(face.RunInProgress());

    PressUpdate();
    Stall(0);
    EXPECT_EQ(LastRestart(), RestartEvent(1));
    Stall(0);
    EXPECT_EQ(LastRestart(), RestartEvent(2));
    LoseDeviceForGood();
    EXPECT_EQ(LastResult(), RunResult::DeviceLost);
    EXPECT_FALSE(face.RunInProgress());
    ASSERT_EQ(face.messages.size(), 1u);
    EXPECT_TRUE(face.messages[0].starts_with("The device was lost during the erase of " + dbFile))
        << face.messages[0];

    AttachDevice();
    PressUpdate();
    Stall(0);
    EXPECT_EQ(LastRestart(), RestartEvent(1));
    EXPECT_EQ(face.messages.size(), 1u);
}

namespace {

struct LoadFailureCase {
    const char* name;
    std::function<void(FakeDevice&, const update::DeviceFailure&)> script;
    bool firstFileWritten;  // the device went when the second file's turn came
    std::string where;      // the step the log and the box name
};

void PrintTo(const LoadFailureCase& load, std::ostream* out) {
    *out << load.name;
}

}  // namespace

class LoadFailureTest : public FailureTest,
                        public ::testing::WithParamInterface<LoadFailureCase> {};

// The device going away while a file is checked or launched is a lost device,
// not a fault of the file. Not back within the wait, the run ends; a box
// says so once the run has erased anything, since the device then holds a
// partial update. The next run starts from its first file.
TEST_P(LoadFailureTest, TheDeviceGoneWhileLoadingIsALostDevice) {
    const update::DeviceFailure gone{FailureKind::DeviceGone,
                                     "the device left the bus while it was being mapped"};
    const LoadFailureCase& c = GetParam();
    GiveFilesAndDevice(dbFile, voiceFile, "");
    c.script(device, gone);
    PressUpdate();
    if (c.firstFileWritten) {
        Poll(100);
        Poll(100);
    }
    LoseDeviceForGood();

    EXPECT_EQ(face.updateEnabled, false);
    EXPECT_EQ(LastResult(), RunResult::DeviceLost);
    EXPECT_EQ(face.runEnds.back().cause,
              lostDeviceMessage(Words(c.where), c.firstFileWritten).English());
    EXPECT_EQ(
        log.EventsWith("the device was lost during " + c.where + "; waiting for it to come back")
            .size(),
        1u);
    EXPECT_EQ(log.EventsWith("and did not come back").size(), 1u);
    if (c.firstFileWritten) {
        ASSERT_EQ(face.messages.size(), 1u);
        EXPECT_EQ(face.messages[0], lostDeviceMessage(Words(c.where), true).English());
    } else {
        EXPECT_TRUE(face.messages.empty());
    }
    AttachDevice();
    ExpectRunOver();

    device.failCheck.clear();
    device.failLoad.clear();
    PressUpdate();
    Step();
    EXPECT_EQ(device.loads.back(), (LoadCall{dbFile, 1}));
    EXPECT_EQ(device.RunningKind(), OperationKind::Erase);
    EXPECT_TRUE(PollRunning());
    EXPECT_TRUE(face.RunInProgress());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, LoadFailureTest,
    ::testing::Values(LoadFailureCase{"TheSetCheck",
                                      [](FakeDevice& device, const DeviceFailure& failure) {
                                          device.failCheck[voiceFile] = failure;
                                      },
                                      false, "the check of the update files"},
                      LoadFailureCase{"TheLaunchOfTheSecondFile",
                                      [](FakeDevice& device, const DeviceFailure& failure) {
                                          device.failLoad[voiceFile] = failure;
                                      },
                                      true, "the loading of " + voiceFile}),
    [](const auto& info) { return std::string(info.param.name); });

// The device pulled during a write may fail the write in a way that does not
// say so, before the watcher has noticed: the run then starts again, finds
// the device gone, and names the write as where it was lost.
TEST_F(FailureTest, AWriteFailedAsTheDeviceWentIsWhereItWasLost) {
    GiveFilesAndDevice(dbFile, voiceFile, "");
    PressUpdate();
    Poll(100);
    Poll(40);
    device.failEvery[OperationKind::Write] = "writing at 0x90004000: USB transfer failed";
    device.present = false;
    Poll(40);
    Step();
    EXPECT_EQ(log.EventsWith("the run starts again").size(), 1u);
    LoseDeviceForGood();
    EXPECT_EQ(
        face.messages,
        (std::vector<std::string>{
            lostDeviceMessage(Words("the write of " + dbFile + " at 40 %"), true).English()}));
}

TEST_F(FailureTest, ClosingDuringAWriteStopsItsOperation) {
    GiveFilesAndDevice(dbFile, voiceFile, "");
    EXPECT_FALSE(engine.UpdateInProgress());
    PressUpdate();
    // In progress once the launch's news has reached the engine's thread.
    Step();
    EXPECT_TRUE(engine.UpdateInProgress());
    Poll(100);
    Poll(45);
    EXPECT_TRUE(engine.UpdateInProgress());
    const int stopsBefore = device.stops;

    engine.Stop();
    EXPECT_EQ(device.stops, stopsBefore + 1);
    EXPECT_FALSE(device.HoldsAnything());
    EXPECT_FALSE(device.held);
    EXPECT_FALSE(PollRunning());
    EXPECT_FALSE(engine.UpdateInProgress());
    EXPECT_EQ(log.EventsWith("update stopped during the write of " + dbFile + " at 45 %").size(),
              1u);
    // Stopping twice stops nothing more.
    engine.Stop();
    EXPECT_EQ(device.stops, stopsBefore + 1);
}

TEST_F(FailureTest, AnUpdateIsInProgressFromItsStartToItsEndOnly) {
    GiveFilesAndDevice(dbFile, voiceFile, "");
    PressUpdate();
    Poll(100);
    Poll(100);
    ASSERT_EQ(device.loads.back(), (LoadCall{voiceFile, 1}));
    EXPECT_TRUE(engine.UpdateInProgress());
    // Lost: the run is over as far as closing goes, while the device is
    // waited for and after.
    LoseDevice();
    EXPECT_FALSE(engine.UpdateInProgress());
    WaitForTheLostDevice();
    AttachDevice();
    EXPECT_FALSE(engine.UpdateInProgress());

    PressUpdate();
    Step();
    EXPECT_TRUE(engine.UpdateInProgress());
    for (int file = 0; file < 2; ++file) {
        Poll(100);
        Poll(100);
    }
    EXPECT_EQ(LastResult(), RunResult::Written);
    EXPECT_FALSE(engine.UpdateInProgress());
    const int stops = device.stops;
    engine.Stop();
    EXPECT_EQ(device.stops, stops);
}

// A whole run as the log tells it, with the durations the clock gives.
TEST_F(FailureTest, TheLogTellsTheRunWithItsDurations) {
    GiveFilesAndDevice(dbFile, "", fwFile);
    PressUpdate();
    Poll(50);
    Poll(100);
    Poll(100);
    Poll(100);
    Poll(100);
    device.present = false;
    engine.CheckDevicePresence();

    const std::vector<std::string> expected{
        "update files in " + folderText(folder.Path()) + ": DB " + dbFile + ", VOICE none, FW " +
            fwFile,
        "device seen: USB-BUS1-PORT1-IF0 (fake)",
        "update run started",
        "every file of the set checked against the device in 0.00 s",
        dbFile + ": loading for alternate setting 1",
        dbFile + ": loaded in 0.00 s; erase started",
        dbFile + ": erase ended at 100 % after 0.20 s",
        dbFile + ": write started",
        dbFile + ": write ended at 100 % after 0.10 s; 1000 bytes checked",
        fwFile + ": loading for alternate setting 0",
        fwFile + ": loaded in 0.00 s; erase started",
        fwFile + ": erase ended at 100 % after 0.10 s",
        fwFile + ": write started",
        fwFile + ": write ended at 100 % after 0.10 s; 1000 bytes checked",
        "update run ended: every file written in 0.50 s",
        "device lost",
    };
    EXPECT_EQ(log.Events(), expected);
}

TEST_F(FailureTest, TheLogTellsAFailureItsCauseAndTheRestart) {
    GiveFilesAndDevice(dbFile, "", "");
    PressUpdate();
    Poll(30);
    Stall(30);
    EXPECT_EQ(log.EventsWith("failed").back(),
              dbFile + ": the erase failed at 30 % after 10.30 s: no progress for 10 s at 30 %");
    EXPECT_EQ(log.Events().back(), dbFile + ": loaded in 0.00 s; erase started");
    EXPECT_EQ(LastRestart(), RestartEvent(1));
}
