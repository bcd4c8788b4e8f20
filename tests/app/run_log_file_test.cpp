// The log writer: where the log goes, the time stamp of each line, the copy
// on standard error, rotation at the size limit with one old file kept, a
// state folder that cannot be made, and lines from several threads at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/run_log_file.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class RunLogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Time stamps in UTC, so that the expected texts hold anywhere.
        setenv("TZ", "UTC", 1);
        tzset();
        fs::remove_all(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }

    const fs::path root = fs::path(::testing::TempDir()) /
                          ("run-log-" + std::to_string(::getpid()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    const fs::path folder = root / "state" / "tavik-smart-update";
    std::ostringstream errors;
    // 2025-03-04 10:15:02.123 UTC, a second later on each reading.
    std::chrono::system_clock::time_point time =
        std::chrono::system_clock::from_time_t(1741083302) + 123ms;
    app::RunLogFile::Now now = [this] {
        const auto reading = time;
        time += 1s;
        return reading;
    };
};

}  // namespace

TEST(LogFolderTest, StateHomeFirstThenHome) {
    struct Case {
        const char* stateHome;
        const char* home;
        const char* folder;
    };
    for (const auto& [stateHome, home, folder] : {
             Case{"/var/state", "/home/ann", "/var/state/tavik-smart-update"},
             Case{nullptr, "/home/ann", "/home/ann/.local/state/tavik-smart-update"},
             // A relative state home is to be ignored.
             Case{"state", "/home/ann", "/home/ann/.local/state/tavik-smart-update"},
             Case{"", "/home/ann", "/home/ann/.local/state/tavik-smart-update"},
             Case{nullptr, nullptr, ""},
             Case{nullptr, "", ""},
         }) {
        EXPECT_EQ(app::logFolder(stateHome, home), fs::path(folder))
            << (stateHome ? stateHome : "(unset)") << " " << (home ? home : "(unset)");
    }
}

TEST_F(RunLogFileTest, EachEventIsStampedAndGoesToTheFileAndToStandardError) {
    {
        app::RunLogFile log(folder, errors, app::logRotationSize, now);
        ASSERT_EQ(log.file(), folder / "tavik-smart-update.log");
        log.Record("device seen: 1-1 (STM Device in DFU Mode)");
        log.Record("update run started");
    }
    const std::vector<std::string> expected{
        "2025-03-04 10:15:02.123 device seen: 1-1 (STM Device in DFU Mode)",
        "2025-03-04 10:15:03.123 update run started",
    };
    EXPECT_EQ(Lines(folder / "tavik-smart-update.log"), expected);
    EXPECT_EQ(errors.str(), expected[0] + "\n" + expected[1] + "\n");

    // A later start adds to the file.
    app::RunLogFile again(folder, errors, app::logRotationSize, now);
    again.Record("update run ended");
    EXPECT_EQ(Lines(folder / "tavik-smart-update.log").size(), 3u);
}

TEST_F(RunLogFileTest, TheRealClockGivesTheLocalTimeToTheMillisecond) {
    app::RunLogFile log(folder, errors);
    log.Record("started");
    const std::vector<std::string> lines = Lines(log.file());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} started)")))
        << lines[0];
}

// Lines of 39 bytes (time stamp, space, event, newline) with a limit of 100:
// two fit, the third begins a new file, and the one before becomes the old
// one, replacing the older one.
TEST_F(RunLogFileTest, ALineThatWouldPassTheLimitBeginsANewFileAndOneOldFileIsKept) {
    const fs::path file = folder / "tavik-smart-update.log";
    const fs::path old = folder / "tavik-smart-update.log.1";
    app::RunLogFile log(folder, errors, 100, now);
    const auto event = [](int number) { return "event number " + std::to_string(number); };
    ASSERT_EQ(app::timeStamp(time).size() + 1 + event(1).size() + 1, 39u);
    log.Record(event(1));
    log.Record(event(2));
    EXPECT_EQ(fs::file_size(file), 78u);
    EXPECT_FALSE(fs::exists(old));

    log.Record(event(3));
    EXPECT_EQ(fs::file_size(file), 39u);
    EXPECT_EQ(fs::file_size(old), 78u);
    EXPECT_NE(Lines(old)[0].find(event(1)), std::string::npos);

    for (int number = 4; number <= 7; ++number) {
        log.Record(event(number));
    }
    EXPECT_EQ(Lines(file).size(), 1u);
    EXPECT_NE(Lines(file)[0].find(event(7)), std::string::npos);
    EXPECT_EQ(Lines(old).size(), 2u);
    EXPECT_NE(Lines(old)[0].find(event(5)), std::string::npos);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"tavik-smart-update.log", "tavik-smart-update.log.1"}));
    // Standard error keeps every line.
    const std::string said = errors.str();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 7);
}

// A file already near the limit from an earlier start is rotated on the
// first line that would pass it.
TEST_F(RunLogFileTest, TheSizeOfAnEarlierStartsFileCounts) {
    fs::create_directories(folder);
    std::ofstream(folder / "tavik-smart-update.log") << std::string(90, 'x') << "\n";
    app::RunLogFile log(folder, errors, 100, now);
    log.Record("event number 1");
    EXPECT_EQ(fs::file_size(folder / "tavik-smart-update.log.1"), 91u);
    EXPECT_EQ(Lines(folder / "tavik-smart-update.log").size(), 1u);
}

// The state folder's parent is a file, so the folder cannot be made (which
// holds for root too, whom permissions do not stop).
TEST_F(RunLogFileTest, AStateFolderThatCannotBeMadeLeavesStandardErrorAlone) {
    fs::create_directories(root);
    std::ofstream(root / "state") << "not a folder";
    app::RunLogFile log(folder, errors, app::logRotationSize, now);
    log.Record("update run started");

    EXPECT_TRUE(log.file().empty());
    const std::string said = errors.str();
    EXPECT_NE(said.find("no log file: " + folder.string() + " cannot be made"), std::string::npos)
        << said;
    EXPECT_NE(said.find("2025-03-04 10:15:03.123 update run started\n"), std::string::npos) << said;
}

TEST_F(RunLogFileTest, ALogFileThatCannotBeOpenedLeavesStandardErrorAlone) {
    fs::create_directories(folder / "tavik-smart-update.log");
    app::RunLogFile log(folder, errors, app::logRotationSize, now);
    log.Record("update run started");
    EXPECT_TRUE(log.file().empty());
    EXPECT_NE(errors.str().find("tavik-smart-update.log cannot be opened"), std::string::npos);
    EXPECT_NE(errors.str().find("update run started"), std::string::npos);
}

TEST_F(RunLogFileTest, NoFolderKnownLeavesStandardErrorAlone) {
    app::RunLogFile log(fs::path(), errors, app::logRotationSize, now);
    log.Record("update run started");
    EXPECT_TRUE(log.file().empty());
    EXPECT_NE(errors.str().find("neither XDG_STATE_HOME nor HOME is set"), std::string::npos);
}

// Lines from several threads stay whole, rotation included.
TEST_F(RunLogFileTest, LinesFromSeveralThreadsStayWhole) {
    constexpr int threads = 4;
    constexpr int linesEach = 500;
    {
        app::RunLogFile log(folder, errors, 16 * 1024);
        std::vector<std::jthread> writers;
        for (int writer = 0; writer < threads; ++writer) {
            writers.emplace_back([&log, writer] {
                for (int line = 0; line < linesEach; ++line) {
                    log.Record("writer " + std::to_string(writer) + " line " +
                               std::to_string(line) + " " + std::string(20, 'x'));
                }
            });
        }
    }
    const std::regex whole(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} writer \d line \d+ x{20})");
    size_t count = 0;
    for (const char* name : {"tavik-smart-update.log", "tavik-smart-update.log.1"}) {
        for (const std::string& line : Lines(folder / name)) {
            EXPECT_TRUE(std::regex_match(line, whole)) << line;
            ++count;
        }
        EXPECT_LE(fs::file_size(folder / name), 16u * 1024);
    }
    EXPECT_GT(count, 0u);
    std::istringstream all(errors.str());
    size_t onStandardError = 0;
    for (std::string line; std::getline(all, line);) {
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        ++onStandardError;
    }
    EXPECT_EQ(onStandardError, static_cast<size_t>(threads * linesEach));
}
