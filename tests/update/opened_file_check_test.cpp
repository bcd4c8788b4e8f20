// The check of a file opened from the file manager, over a table of files
// written into a scratch folder: an update file passes whatever its letter
// case; a name of no kind or of two kinds, a file of another kind under an
// update file's name, a short file and an unreadable one each get the box
// that says why, naming the file, with the full path and the cause as its
// detail.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "update/opened_file_check.h"
#include "update/run_messages.h"

namespace fs = std::filesystem;

namespace {

class OpenedFileCheckTest : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::path(testing::TempDir()) / ("opened-file-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path Write(const std::string& name, const std::string& content) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    fs::path folder;
};

// The start of a DfuSe file: its signature, version and the rest of the prefix.
const std::string dfuseStart = std::string("DfuSe\x01", 6) + std::string(5, '\0');

TEST_F(OpenedFileCheckTest, OnlyUpdateFilesPassAndEveryOtherFileIsToldWhy) {
    struct Case {
        const char* name;
        std::string content;
        const char* why;     // the explanation's first part; null when the file passes
        const char* detail;  // in the detail after the path
    };
    const Case cases[] = {
        {"ZORVELANT_K7_DB_0412.dfu", dfuseStart, nullptr, nullptr},
        {"zorvelant_k7_fw_0207.DFU", dfuseStart, nullptr, nullptr},
        {"notes.txt", dfuseStart, update::notAnUpdateFileName.source,
         "the name fits none of the masks ZORVELANT_*_DB_*.dfu, ZORVELANT_*_VOICE_*.dfu and "
         "ZORVELANT_*_FW_*.dfu"},
        {"keyboard-firmware.dfu", "\x01\x02\x03\x04UFD\x10", update::notAnUpdateFileName.source,
         "the name fits none of the masks"},
        {"ZORVELANT_K7_DB_VOICE_1.dfu", dfuseStart, update::twoKindsName.source,
         "the name fits the masks ZORVELANT_*_DB_*.dfu and ZORVELANT_*_VOICE_*.dfu"},
        {"ZORVELANT_K7_VOICE_0301.dfu", "DFU 1.1 image", update::notADfuseFile.source,
         "it begins with the bytes 44 46 55 20 31, not with \"DfuSe\" (44 66 75 53 65)"},
        {"ZORVELANT_K7_FW_0207.dfu", "Dfu", update::notADfuseFile.source,
         "3 bytes long, shorter than the signature \"DfuSe\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Write(c.name, c.content);
        const std::optional<update::Message> problem = update::openedFileProblem(file);
        if (c.why == nullptr) {
            EXPECT_FALSE(problem.has_value()) << problem->detail.English();
            continue;
        }
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(problem->text.English(),
                  std::string("The file ") + c.name + " cannot be used for an update.");
        EXPECT_EQ(problem->explanation.English(),
                  std::string(c.why) +
                      "\n\nThe update files of its folder, if there are any, are shown as usual.");
        const std::string detail = problem->detail.English();
        EXPECT_EQ(detail.rfind(file.string() + ": " + c.detail, 0), 0u) << detail;
        fs::remove(file);
    }
}

// Root reads every file whatever its mode, so as root the file is checked in
// a child process that has given root up.
TEST_F(OpenedFileCheckTest, AFileThatCannotBeReadIsToldWhy) {
    const fs::path file = Write("ZORVELANT_K7_DB_0412.dfu", dfuseStart);
    ::chmod(file.c_str(), 0);
    const auto toldWhy = [&] {
        const std::optional<update::Message> problem = update::openedFileProblem(file);
        return problem &&
               problem->explanation.English().rfind(update::unreadableOpenedFile.source, 0) == 0 &&
               problem->detail.English() == file.string() + ": Permission denied";
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(toldWhy());
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t nobody = 65534;
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
        std::_Exit(dropped ? (toldWhy() ? 0 : 1) : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not told why, 2: root not given up";
}

}  // namespace
