// The scan of a given folder instead of the working folder: the files found
// there are shown and flashed by their path in that folder; after "Select the
// file to update..." the user may choose a folder, which is scanned as at
// start-up; a later scan forgets what an earlier folder gave; a folder that
// cannot be read says so, with the system's reason. Each case works
// in folders made afresh under a temporary directory, away from the working
// folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "update/run_messages.h"

namespace fs = std::filesystem;

class ScanFolderTest : public EngineTest {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::path(::testing::TempDir()) /
                ("scan-folder-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path Folder(const std::string& name, const std::vector<std::string>& files) {
        const fs::path folder = root_ / name;
        fs::create_directories(folder);
        for (const std::string& file : files) {
            std::ofstream(folder / file) << "x";
        }
        return folder;
    }

    // What the rows and the label show: per row its revision, and whether it
    // shows a file (each file here has a revision).
    void ExpectShown(const std::array<std::string, 3>& revisions, const std::string& model) {
        EXPECT_EQ(face.revision, revisions);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(face.found[row], !revisions[row].empty()) << "row " << row;
        }
        EXPECT_EQ(face.modelLabel, model);
    }

    fs::path root_;
};

TEST_F(ScanFolderTest, FilesOfTheGivenFolderAreShownAndFlashedFromThere) {
    const fs::path folder =
        Folder("radar files", {"ZORVELANT_K9_DB_105.dfu", "ZORVELANT_K9_FW_12.dfu"});
    engine.ScanFolder(folder);
    ExpectShown({"105", "", "12"}, "K9");

    AttachDevice();
    PressUpdate();
    FlashCurrentFile();
    const std::string db = (folder / "ZORVELANT_K9_DB_105.dfu").string();
    const std::string fw = (folder / "ZORVELANT_K9_FW_12.dfu").string();
    EXPECT_EQ(device.checkedPaths, (std::vector<std::string>{db, fw}));
    EXPECT_EQ(device.loadedPaths, (std::vector<std::string>{db, fw}));
    EXPECT_EQ(device.loads, (std::vector<LoadCall>{{"ZORVELANT_K9_DB_105.dfu", 1},
                                                   {"ZORVELANT_K9_FW_12.dfu", 0}}));
}

// The box comes with the question, and the folder chosen is scanned once
// the answer comes.
TEST_F(ScanFolderTest, NoFileAsksForAFolderWithTheBoxAndScansTheChosenOne) {
    const fs::path empty = Folder("empty", {"readme.txt"});
    const fs::path chosen = Folder("chosen", {"ZORVELANT_K7_VOICE_3.dfu"});
    engine.ScanFolder(empty);
    AttachDevice();
    face.chosenFolder = chosen;

    engine.PressUpdate();
    EXPECT_EQ(face.messages, (std::vector<std::string>{selectFileMessage.source}));
    EXPECT_EQ(face.folderChoiceStarts, (std::vector<fs::path>{empty}));
    ExpectShown({"", "", ""}, "");
    AnswerQuestions();
    ExpectShown({"", "3", ""}, "K7");
    EXPECT_EQ(face.runsStarted, 0) << "choosing a folder starts no run by itself";

    // The next Update runs from the chosen folder.
    PressUpdate();
    EXPECT_EQ(face.messages.size(), 1u);
    EXPECT_EQ(device.loadedPaths,
              (std::vector<std::string>{(chosen / "ZORVELANT_K7_VOICE_3.dfu").string()}));
    EXPECT_EQ(device.loads, (std::vector<LoadCall>{{"ZORVELANT_K7_VOICE_3.dfu", 1}}));
}

TEST_F(ScanFolderTest, CancellingTheChoiceLeavesEverythingAsItWas) {
    const fs::path empty = Folder("empty", {});
    engine.ScanFolder(empty);
    AttachDevice();
    face.modelLabel = "(untouched)";

    PressUpdate();
    PressUpdate();
    EXPECT_EQ(face.messages, (std::vector<std::string>(2, selectFileMessage.source)));
    EXPECT_EQ(face.folderChoiceStarts, (std::vector<fs::path>{empty, empty}));
    ExpectShown({"", "", ""}, "(untouched)");
    EXPECT_TRUE(device.checks.empty());
}

// Only "Select the file to update..." leads to the chooser.
TEST_F(ScanFolderTest, NoChoiceWhenFilesAreThereButTheDeviceIsNot) {
    engine.ScanFolder(Folder("files", {"ZORVELANT_K7_DB_105.dfu"}));
    face.chosenFolder = root_;
    PressUpdate();
    EXPECT_EQ(face.messages, (std::vector<std::string>{connectCableMessage.source}));
    EXPECT_TRUE(face.folderChoiceStarts.empty());
}

// Scanning another folder does not keep the first folder's files: a slot the
// new folder has no file for is shown as empty again, and with no file at all
// the model label is emptied.
TEST_F(ScanFolderTest, AnotherFolderReplacesWhatTheFirstGave) {
    struct Step {
        std::vector<std::string> files;
        std::array<std::string, 3> revisions;
        std::string model;
    };
    const std::vector<Step> steps{
        {{"ZORVELANT_K9_DB_105.dfu", "ZORVELANT_K9_FW_12.dfu"}, {"105", "", "12"}, "K9"},
        {{"ZORVELANT_K5_VOICE_3.dfu"}, {"", "3", ""}, "K5"},
        {{"ZORVELANT_K2_DB_7.dfu", "ZORVELANT_K2_VOICE_8.dfu"}, {"7", "8", ""}, "K2"},
        {{}, {"", "", ""}, ""},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("folder " + std::to_string(i));
        engine.ScanFolder(Folder("folder" + std::to_string(i), steps[i].files));
        ExpectShown(steps[i].revisions, steps[i].model);
    }
    AttachDevice();
    PressUpdate();
    EXPECT_EQ(face.messages, (std::vector<std::string>{selectFileMessage.source}));
}

// A folder that cannot be read is not a folder without files: the box's
// detail and the log give the system's reason. (Root reads a folder whatever
// its permissions, so the folders here are gone, or a file.)
TEST_F(ScanFolderTest, AFolderThatCannotBeReadSaysWhy) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> spoil;  // from the folder scanned
        const char* reason;
    };
    const Case cases[] = {
        {"removed after the scan",
         [](const fs::path& folder) {
             fs::remove_all(folder);
             return folder;
         },
         "No such file or directory"},
        {"a file in the folder's place",
         [](const fs::path& folder) {
             fs::remove_all(folder);
             std::ofstream(folder) << "not a folder";
             return folder;
         },
         "Not a directory"},
    };
    AttachDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = Folder(c.name, {});
        engine.ScanFolder(folder);
        c.spoil(folder);
        face.messages.clear();
        face.details.clear();
        PressUpdate();
        EXPECT_EQ(face.messages, (std::vector<std::string>{selectFileMessage.source}));
        const std::string detail = "The update folder " + folder.string() +
                                   " cannot be read: " + c.reason +
                                   "; no update file can be found there.";
        EXPECT_EQ(face.details, (std::vector<std::string>{detail}));
        EXPECT_EQ(log.EventsWith(detail).size(), 1u);
    }
}
