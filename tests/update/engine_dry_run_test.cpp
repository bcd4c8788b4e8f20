// The dry run: the same hold and set check as a run before its first erase,
// then each file compared with the device in slot order, shown with the
// engine's pauses added to what the device side reckons, and nothing loaded,
// erased or written; how each failure ends it, without a restart; a stop in
// the middle of a comparison; and the next Update, which is a real run again.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "engine_fixture.h"
#include "update/run_messages.h"

namespace {

using std::chrono::milliseconds;

FileComparison foundIn(std::uint32_t matching, std::uint32_t blank, std::uint32_t differing,
                       milliseconds erase, milliseconds write) {
    FileComparison comparison;
    comparison.sectors = matching + blank + differing;
    comparison.matching = matching;
    comparison.blank = blank;
    comparison.differing = differing;
    comparison.eraseEstimate = erase;
    comparison.writeEstimate = write;
    return comparison;
}

class DryRunTest : public EngineTest {
protected:
    void PressDryRun() {
        engine.PressDryRun();
        AnswerQuestions();
        FinishLaunch();
    }
};

TEST_F(DryRunTest, HoldsChecksTheSetAndComparesEachFileInTurnAndChangesNothing) {
    GiveFiles(dbFile, voiceFile, fwFile);
    AttachDevice();
    device.comparisonOf[dbFile] = foundIn(2, 0, 1, milliseconds(1500), milliseconds(700));
    device.comparisonOf[voiceFile] = foundIn(0, 3, 0, milliseconds(50), milliseconds(2000));
    device.comparisonOf[fwFile] = foundIn(3, 0, 0, milliseconds(100), milliseconds(0));
    PressDryRun();

    EXPECT_EQ(device.events,
              (std::vector<std::string>{"hold", "check " + dbFile, "check " + voiceFile,
                                        "check " + fwFile, "compare " + dbFile,
                                        "compare " + voiceFile, "compare " + fwFile, "release"}));
    EXPECT_EQ(device.compares, (std::vector<LoadCall>{{dbFile, 1}, {voiceFile, 1}, {fwFile, 0}}));
    EXPECT_TRUE(device.loads.empty());
    EXPECT_EQ(device.writeLaunches, 0);
    ASSERT_EQ(face.comparisons.size(), 3u);
    // The erase runs through the pause after its launch (400 ms); each
    // step's end is seen at the next tick (100 ms).
    const std::vector<milliseconds> whole = {milliseconds(1500 + 100 + 700 + 100),
                                             milliseconds(400 + 100 + 2000 + 100),
                                             milliseconds(400 + 100 + 0 + 100)};
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(face.comparisons[slot].first, slot);
        EXPECT_EQ(face.comparisons[slot].second.estimate, whole[slot]);
    }
    EXPECT_EQ(face.comparisons[0].second.differing, 1u);
    EXPECT_EQ(face.comparisons[1].second.blank, 3u);
    EXPECT_EQ(face.runsStarted, 1);
    EXPECT_EQ(LastResult(), RunResult::Compared);
    EXPECT_TRUE(face.messages.empty());
    EXPECT_FALSE(PollRunning());
    EXPECT_FALSE(engine.UpdateInProgress());
    EXPECT_EQ(log.EventsWith("dry run ended: every file compared").size(), 1u);
    EXPECT_EQ(log.EventsWith(dbFile + ": compared with the device").size(), 1u);
}

// The next Update after a dry run writes, and the one after that can be a
// dry run again.
TEST_F(DryRunTest, TheUpdateAfterADryRunWrites) {
    GiveFiles(dbFile, "", "");
    AttachDevice();
    PressDryRun();
    ASSERT_EQ(LastResult(), RunResult::Compared);
    PressUpdate();
    EXPECT_EQ(device.loads, (std::vector<LoadCall>{{dbFile, 1}}));
    FlashCurrentFile();
    EXPECT_EQ(LastResult(), RunResult::Written);
    PressDryRun();
    EXPECT_EQ(LastResult(), RunResult::Compared);
    EXPECT_EQ(device.compares.size(), 2u);
    EXPECT_EQ(device.loads.size(), 1u);
}

TEST_F(DryRunTest, OfTwoModelsTheOneChosenIsCompared) {
    folder.Hold({dbFile, "ZORVELANT_K5_DB_7.dfu"});
    engine.ScanFolder(folder.Path());
    AttachDevice();
    face.chosenModel = "K5";
    PressDryRun();
    EXPECT_EQ(device.compares, (std::vector<LoadCall>{{"ZORVELANT_K5_DB_7.dfu", 1}}));
    EXPECT_EQ(LastResult(), RunResult::Compared);
}

// Every failure ends the dry run at once, with the box a run gives and the
// device let go; nothing is restarted or waited for.
TEST_F(DryRunTest, EachFailureEndsItWithoutARestart) {
    struct Case {
        const char* name;
        std::function<void(FakeDevice&)> fault;
        RunResult result;
        std::string box;  // the text of the one box; empty: none
        std::string cause;
        std::vector<std::string> compared;
    };
    const std::vector<Case> cases = {
        {"a file the set check refuses",
         [](FakeDevice& d) { d.SetFailCheck(fwFile, FakeDevice::MismatchedFile(fwFile)); },
         RunResult::Failed,
         fileMismatchMessage.source,
         "it holds no data for alternate setting 1",
         {}},
        {"a device this program may not open",
         [](FakeDevice& d) {
             d.failHold = DeviceFailure{FailureKind::NoAccess, "permission denied"};
         },
         RunResult::NoAccess,
         noAccessMessage.source,
         "permission denied",
         {}},
        {"a device that fails during a comparison",
         [](FakeDevice& d) {
             d.failCompare[voiceFile] = {FailureKind::Device, "the device stayed in dfuERROR"};
         },
         RunResult::Failed,
         "The device failed during the comparison of " + voiceFile + ".",
         "the device stayed in dfuERROR",
         {dbFile, voiceFile}},
        {"a device lost during a comparison",
         [](FakeDevice& d) {
             d.failCompare[dbFile] = {FailureKind::DeviceGone, "the device is not attached"};
         },
         RunResult::DeviceLost,
         "",
         "The device was lost during the comparison of " + dbFile,
         {dbFile}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.events.clear();
        device.compares.clear();
        device.failHold.reset();
        device.failCheck.clear();
        device.failCompare.clear();
        face.messages.clear();
        c.fault(device);
        GiveFiles(dbFile, voiceFile, fwFile);
        AttachDevice();
        PressDryRun();
        EXPECT_EQ(LastResult(), c.result);
        EXPECT_NE(face.runEnds.back().cause.find(c.cause), std::string::npos)
            << face.runEnds.back().cause;
        EXPECT_EQ(face.messages,
                  c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        std::vector<std::string> compared;
        for (const LoadCall& call : device.compares) {
            compared.push_back(call.file);
        }
        EXPECT_EQ(compared, c.compared);
        EXPECT_EQ(std::ranges::count(device.events, "hold"), 1);
        EXPECT_EQ(device.events.back(), "release");
        EXPECT_TRUE(device.loads.empty());
        EXPECT_FALSE(PollRunning());
        EXPECT_FALSE(face.RunInProgress());
    }
}

// A stop while a file is being compared ends the run at once and tells the
// comparison to stop; what it would have found is never shown.
TEST_F(DryRunTest, AStopDuringAComparisonEndsTheRunAndStopsTheComparison) {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool comparing = false;
    bool toldToStop = false;
    device.onCompare = [&](const std::stop_token& stop) {
        std::unique_lock lock(mutex);
        comparing = true;
        changed.notify_all();
        toldToStop = changed.wait_for(lock, stop, std::chrono::seconds(10), [] { return false; }) ||
                     stop.stop_requested();
    };
    GiveFiles(dbFile, voiceFile, "");
    AttachDevice();
    engine.PressDryRun();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return comparing; }));
    }
    engine.StopRun("SIGINT received");
    EXPECT_EQ(LastResult(), RunResult::Stopped);
    FinishLaunch();
    EXPECT_TRUE(toldToStop);
    EXPECT_EQ(device.compares, (std::vector<LoadCall>{{dbFile, 1}}));
    EXPECT_TRUE(face.comparisons.empty());
    EXPECT_EQ(face.runEnds.size(), 1u);
    EXPECT_EQ(device.releases, 1);
    EXPECT_EQ(log.EventsWith("dry run stopped during the comparison").size(), 1u);
}

}  // namespace
