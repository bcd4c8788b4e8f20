// What a run promises before and after it writes: every file of the set is
// checked against the device before the first erase, and a fault in any of
// them ends the run with nothing erased; the device is held from the run's
// first request to its end, however it ends; with the files of several
// models in the folder, the user chooses the model first; and what each
// write proved is logged, with a box for files written but not checked.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_fixture.h"
#include "update/run_messages.h"

namespace {

std::vector<std::string> eventsBefore(const std::vector<std::string>& events,
                                      const std::string& first) {
    const auto found = std::ranges::find_if(
        events, [&](const std::string& event) { return event.starts_with(first); });
    return {events.begin(), found};
}

}  // namespace

TEST_F(EngineTest, EveryFileIsCheckedBeforeTheFirstErase) {
    GiveFiles(dbFile, voiceFile, fwFile);
    AttachDevice();
    PressUpdate();
    EXPECT_EQ(device.events,
              (std::vector<std::string>{"hold", "check " + dbFile, "check " + voiceFile,
                                        "check " + fwFile, "load " + dbFile}));
    EXPECT_EQ(device.checkAlternates, (std::vector<int>{1, 1, 0}));
    // Later files are launched without a second check.
    FlashCurrentFile();
    FlashCurrentFile();
    EXPECT_EQ(device.checks.size(), 3u);
    EXPECT_EQ(device.loads.size(), 3u);
}

// A fault in the last file of the set is found before the first is erased:
// the box names the file and the fault, and says that nothing was erased.
TEST_F(EngineTest, AFaultyFileLastInTheSetEndsTheRunBeforeAnythingIsErased) {
    struct Case {
        const char* name;
        DeviceFailure failure;
        TextPattern message;
    };
    const std::vector<Case> cases{
        {"unreadable", FakeDevice::BadFile(fwFile), fileLoadingErrorMessage},
        {"no data for its memory", FakeDevice::MismatchedFile(fwFile), fileMismatchMessage},
        {"elements that overlap",
         {FailureKind::FileMismatch,
          fwFile + ": element 1 of target 0 (16 bytes at 0x08000008) overlaps element 0 of "
                   "target 0 (16 bytes at 0x08000000)"},
         fileMismatchMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        face.messages.clear();
        face.explanations.clear();
        device.loads.clear();
        device.failCheck[fwFile] = c.failure;
        GiveFiles(dbFile, voiceFile, fwFile);
        AttachDevice();
        PressUpdate();
        EXPECT_TRUE(device.loads.empty());
        EXPECT_EQ(face.messages, (std::vector<std::string>{c.message.source}));
        ASSERT_EQ(face.explanations.size(), 1u);
        EXPECT_EQ(face.explanations[0], c.failure.cause + "\n\nNothing was erased.");
        EXPECT_FALSE(face.RunInProgress());
        EXPECT_EQ(LastResult(), RunResult::Failed);
        EXPECT_FALSE(device.held);
        EXPECT_FALSE(engine.UpdateInProgress());
    }
}

// From the hold before the first check to the release after the last write,
// and nothing is let go of in between; a run that ends otherwise lets go too.
TEST_F(EngineTest, TheDeviceIsHeldFromTheRunsFirstRequestToItsEnd) {
    GiveFiles(dbFile, voiceFile, "");
    AttachDevice();
    PressUpdate();
    FlashCurrentFile();
    EXPECT_TRUE(device.held);
    EXPECT_EQ(device.releases, 0);
    FlashCurrentFile();
    EXPECT_EQ(LastResult(), RunResult::Written);
    EXPECT_EQ(device.events.front(), "hold");
    EXPECT_EQ(device.events.back(), "release");
    EXPECT_EQ(std::ranges::count(device.events, "release"), 1);
    EXPECT_FALSE(device.held);

    // Ended by closing the window in the middle of a write.
    PressUpdate();
    Poll(100);
    Poll(30);
    EXPECT_TRUE(device.held);
    engine.Stop();
    EXPECT_FALSE(device.held);
    EXPECT_EQ(device.events.back(), "release");
}

// Another copy of the program updating the device: the box says so and
// nothing is asked of the device.
TEST_F(EngineTest, ASecondCopyTouchesNothingOfTheDeviceTheFirstUpdates) {
    GiveFiles(dbFile, "", fwFile);
    AttachDevice();
    device.failHold = DeviceFailure{FailureKind::UpdatedByAnotherCopy,
                                    "the device USB-BUS1-PORT1-IF0 is being updated by another "
                                    "copy of this program"};
    PressUpdate();
    EXPECT_EQ(face.messages, (std::vector<std::string>{anotherCopyMessage.source}));
    EXPECT_TRUE(device.checks.empty());
    EXPECT_TRUE(device.loads.empty());
    EXPECT_FALSE(face.RunInProgress());
    EXPECT_EQ(log.EventsWith("update run ended before its first request").size(), 1u);
}

TEST_F(EngineTest, EachWriteIsLoggedWithWhatItProvedAndUncheckedFilesGetABox) {
    struct Case {
        const char* name;
        WriteCheck check;
        std::string logged;
        bool box;
    };
    const std::vector<Case> cases{
        {"checked whole", {2048, 2048, true}, "; 2048 bytes checked", false},
        {"the device refuses to read",
         {2048, 512, true},
         "; 512 of 2048 bytes checked: the device refuses to read its memory",
         true},
        {"a plain update", {2048, 0, false}, "; not checked (plain update)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        face.messages.clear();
        log.Clear();
        device.writeCheck = c.check;
        GiveFiles(dbFile, "", fwFile);
        AttachDevice();
        PressUpdate();
        FlashCurrentFile();
        FlashCurrentFile();
        EXPECT_FALSE(face.RunInProgress());
        for (const std::string& file : {dbFile, fwFile}) {
            EXPECT_EQ(log.EventsWith(file + ": write ended at 100 % after ").size(), 1u);
            EXPECT_EQ(log.EventsWith(file + ": write ended").front().ends_with(c.logged), true)
                << log.EventsWith(file + ": write ended").front();
        }
        // The rows stay full: the files were written.
        for (int row : {0, 2}) {
            EXPECT_EQ(face.LastProgress(row), (ProgressCall{row, Phase::Done, 100}));
        }
        if (c.box) {
            EXPECT_EQ(
                face.messages,
                (std::vector<std::string>{uncheckedFilesMessage({dbFile, fwFile}).English()}));
            EXPECT_EQ(log.EventsWith("update run ended: every file written in ")
                          .front()
                          .ends_with("; not checked: " + dbFile + " and " + fwFile),
                      true);
        } else {
            EXPECT_TRUE(face.messages.empty());
        }
    }
}

class ModelChoiceTest : public EngineTest {
protected:
    void GiveTwoModels() {
        folder.Hold({"ZORVELANT_K7_DB_0412.dfu", "ZORVELANT_K7_VOICE_0301.dfu",
                     "ZORVELANT_K7_FW_0207.dfu", "ZORVELANT_K5_FW_0300.dfu"});
        engine.ScanFolder(folder.Path());
    }
};

// With the files of two models, Update asks which model, and writes its
// files only; the label then shows that model.
TEST_F(ModelChoiceTest, UpdateAsksForTheModelAndWritesItsFilesOnly) {
    GiveTwoModels();
    EXPECT_EQ(face.modelLabel, "K5 and K7");
    AttachDevice();
    face.chosenModel = "K7";
    PressUpdate();
    EXPECT_EQ(face.modelChoices, (std::vector<std::vector<std::string>>{{"K5", "K7"}}));
    EXPECT_EQ(face.modelLabel, "K7");
    EXPECT_EQ(face.revision, (std::array<std::string, 3>{"0412", "0301", "0207"}));
    while (face.RunInProgress()) {
        FlashCurrentFile();
    }
    EXPECT_EQ(device.writesCompleted, (std::vector<LoadCall>{{"ZORVELANT_K7_DB_0412.dfu", 1},
                                                             {"ZORVELANT_K7_VOICE_0301.dfu", 1},
                                                             {"ZORVELANT_K7_FW_0207.dfu", 0}}));
    EXPECT_EQ(log.EventsWith("model chosen: K7").size(), 1u);

    // The other model: its one file, the rows of the others emptied.
    face.chosenModel = "K5";
    PressUpdate();
    EXPECT_EQ(face.modelLabel, "K5");
    EXPECT_EQ(face.revision, (std::array<std::string, 3>{"", "", "0300"}));
    EXPECT_EQ(face.found, (std::array<bool, 3>{false, false, true}));
    EXPECT_EQ(device.loads.back(), (LoadCall{"ZORVELANT_K5_FW_0300.dfu", 0}));
}

TEST_F(ModelChoiceTest, CancelUpdatesNothing) {
    GiveTwoModels();
    AttachDevice();
    face.chosenModel.reset();
    PressUpdate();
    EXPECT_EQ(face.modelChoices.size(), 1u);
    EXPECT_EQ(face.runsStarted, 0);
    EXPECT_EQ(device.holds, 0);
    EXPECT_TRUE(device.checks.empty());
    EXPECT_TRUE(face.messages.empty());
    EXPECT_EQ(face.modelLabel, "K5 and K7");
    EXPECT_EQ(log.EventsWith("no model was chosen: nothing was updated").size(), 1u);
}

// The device lost while the choice was open: nothing starts.
TEST_F(ModelChoiceTest, ADeviceLostDuringTheChoiceStartsNothing) {
    GiveTwoModels();
    AttachDevice();
    face.chosenModel = "K7";
    engine.PressUpdate();
    LoseDevice();
    AnswerQuestions();
    FinishLaunch();
    EXPECT_EQ(face.messages, (std::vector<std::string>{connectCableMessage.source}));
    EXPECT_EQ(device.holds, 0);
    EXPECT_EQ(face.runsStarted, 0);
}

// While the question is open, Update asks nothing more and a scan is
// refused; the answer then starts the one run.
TEST_F(ModelChoiceTest, WhileTheChoiceIsOpenUpdateAndScansWait) {
    GiveTwoModels();
    AttachDevice();
    face.chosenModel = "K7";
    engine.PressUpdate();
    const size_t progressCalls = face.progress.size();
    engine.PressUpdate();
    EXPECT_FALSE(engine.ScanFolder(folder.Path()));
    EXPECT_EQ(face.modelChoices.size(), 1u);
    EXPECT_EQ(face.progress.size(), progressCalls);
    AnswerQuestions();
    FinishLaunch();
    EXPECT_EQ(face.runsStarted, 1);
    EXPECT_EQ(device.loads, (std::vector<LoadCall>{{"ZORVELANT_K7_DB_0412.dfu", 1}}));
}

// With one model nothing is asked.
TEST_F(ModelChoiceTest, OneModelIsNotAskedFor) {
    GiveFiles(dbFile, "", fwFile);
    AttachDevice();
    PressUpdate();
    EXPECT_TRUE(face.modelChoices.empty());
    EXPECT_EQ(device.loads.size(), 1u);
    const std::vector<std::string> scan = eventsBefore(log.Events(), "update run started");
    EXPECT_TRUE(std::ranges::none_of(
        scan, [](const std::string& event) { return event.starts_with("model chosen"); }));
}
