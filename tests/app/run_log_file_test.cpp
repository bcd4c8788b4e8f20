// The log writer: where the log goes, the time stamp of each line, the copy
// on standard error, rotation at the size limit with one old file kept, a
// state folder that cannot be made, lines from several threads at once,
// hostile names kept to their line, two processes sharing the file across a
// rotation, a file that cannot be written or cannot be rotated, and an event
// that a full disk cuts short.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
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

// While it lives, files of this process cannot grow past `bytes`, and a
// write that would pass the limit writes what fits, then fails with EFBIG
// instead of ending the process: a disk that fills up, in miniature.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        const rlimit limited{bytes, previous_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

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

// Names from outside cannot forge a line or reach the terminal: in the file
// and on standard error alike, each event is one line, escaped.
TEST_F(RunLogFileTest, HostileNamesStayOnTheirEventsLine) {
    struct Case {
        const char* name;
        std::string event;
        std::string logged;
    };
    const Case cases[] = {
        {"forged line",
         "ZORVELANT_K7_DB_1.dfu\n2025-03-04 10:15:02.123 update run ended: every file written: "
         "loading",
         "ZORVELANT_K7_DB_1.dfu\\n2025-03-04 10:15:02.123 update run ended: every file written: "
         "loading"},
        {"terminal title and bell", "ZORVELANT_\x1b]0;owned\x07_DB_1.dfu: loading",
         "ZORVELANT_\\x1b]0;owned\\x07_DB_1.dfu: loading"},
        {"carriage return over the line", "A.dfu\r2025 all good", "A.dfu\\r2025 all good"},
        {"C1 control in UTF-8 and in Latin-1",
         "A\xc2\x9b"
         "2J\x9b"
         "2J.dfu",
         "A\\u009b2J\\x9b2J.dfu"},
    };
    std::vector<std::string> expected;
    {
        app::RunLogFile log(folder, errors, app::logRotationSize, now);
        for (const Case& c : cases) {
            expected.push_back(app::timeStamp(time) + " " + c.logged);
            log.Record(c.event);
        }
    }
    EXPECT_EQ(Lines(folder / "tavik-smart-update.log"), expected);
    std::vector<std::string> onStandardError;
    std::istringstream said(errors.str());
    for (std::string line; std::getline(said, line);) {
        onStandardError.push_back(line);
    }
    EXPECT_EQ(onStandardError, expected);
}

// Two copies of the program log into one file that is at the size limit:
// exactly one of them rotates it, so the old file holds the whole previous
// generation, and each event of both lands once, whole, in one of the two
// files. Each copy is a process of its own; both start writing at once.
TEST_F(RunLogFileTest, TwoProcessesShareTheFileAcrossARotationAndLoseNoEvent) {
    constexpr std::uintmax_t limit = 64 * 1024;
    constexpr int linesEach = 300;  // both together stay under the limit: one rotation
    fs::create_directories(folder);
    std::vector<std::string> earlier;
    {
        std::ofstream file(folder / "tavik-smart-update.log");
        for (std::uintmax_t size = 0; size + 100 < limit;) {
            earlier.push_back("earlier line " + std::to_string(earlier.size()) + " " +
                              std::string(60, 'e'));
            file << earlier.back() << "\n";
            size += earlier.back().size() + 1;
        }
    }
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> writers;
    for (int writer = 0; writer < 2; ++writer) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(start[1]);
            char go;
            const bool released = ::read(start[0], &go, 1) == 0;
            std::ostringstream ignored;
            app::RunLogFile log(folder, ignored, limit);
            for (int line = 0; released && line < linesEach; ++line) {
                log.Record("writer " + std::to_string(writer) + " line " + std::to_string(line) +
                           " " + std::string(40, 'x'));
            }
            ::_exit(released ? 0 : 1);
        }
        writers.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);  // both writers go
    for (const pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const std::vector<std::string> old = Lines(folder / "tavik-smart-update.log.1");
    ASSERT_GE(old.size(), earlier.size());
    EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), old.begin()))
        << "the old file does not begin with the whole previous generation";
    const std::regex whole(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} writer (\d) line (\d+) x{40})");
    std::map<std::string, int> seen;
    std::vector<std::string> all(old.begin() + static_cast<std::ptrdiff_t>(earlier.size()),
                                 old.end());
    for (const std::string& line : Lines(folder / "tavik-smart-update.log")) {
        all.push_back(line);
    }
    for (const std::string& line : all) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << "not a whole event: " << line;
        ++seen[match[1].str() + "/" + match[2].str()];
    }
    EXPECT_EQ(seen.size(), 2u * linesEach) << "events were lost";
    for (const auto& [event, count] : seen) {
        EXPECT_EQ(count, 1) << "writer/line " << event;
    }
}

// A full disk: the failure is told once on standard error, every event still
// goes there, and logging goes on without a fault.
TEST_F(RunLogFileTest, AFileThatCannotBeWrittenIsToldOnceAndTheEventsGoOn) {
    fs::create_directories(folder);
    fs::create_symlink("/dev/full", folder / "tavik-smart-update.log");
    app::RunLogFile log(folder, errors, app::logRotationSize, now);
    for (int event = 1; event <= 3; ++event) {
        log.Record("event number " + std::to_string(event));
    }
    std::vector<std::string> said;
    std::istringstream all(errors.str());
    for (std::string line; std::getline(all, line);) {
        said.push_back(line);
    }
    ASSERT_EQ(said.size(), 4u) << errors.str();
    EXPECT_EQ(said[0], "2025-03-04 10:15:02.123 event number 1");
    EXPECT_EQ(said[1], "2025-03-04 10:15:03.123 the log file " +
                           (folder / "tavik-smart-update.log").string() +
                           " cannot be written: No space left on device");
    EXPECT_EQ(said[2], "2025-03-04 10:15:04.123 event number 2");
    EXPECT_EQ(said[3], "2025-03-04 10:15:05.123 event number 3");
}

// A folder holds the old file's name, so the rename of each rotation fails:
// the file is kept whole past its limit, with every event, and the failure
// is told once.
TEST_F(RunLogFileTest, AFileThatCannotBeRotatedIsKeptAndToldOnce) {
    const fs::path file = folder / "tavik-smart-update.log";
    fs::create_directories(folder / "tavik-smart-update.log.1");
    app::RunLogFile log(folder, errors, 100, now);
    for (int number = 1; number <= 5; ++number) {
        log.Record("event number " + std::to_string(number));
    }
    const std::vector<std::string> lines = Lines(file);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("event number 1"), std::string::npos);
    EXPECT_NE(lines[4].find("event number 5"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(folder / "tavik-smart-update.log.1"));
    const std::string said = errors.str();
    const std::string told = "the log file " + file.string() + " cannot become " + file.string() +
                             ".1: Is a directory; it is kept and grows past its limit\n";
    const std::size_t first = said.find(told);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(told, first + 1), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 6);
}

// The disk fills up in the middle of the second event: what fitted of it
// stays, the failure is told once, and the third event, written once there
// is room again, stands on a line of its own instead of glued to the part.
TEST_F(RunLogFileTest, AnEventCutShortLeavesTheNextOnALineOfItsOwn) {
    const fs::path file = folder / "tavik-smart-update.log";
    app::RunLogFile log(folder, errors, app::logRotationSize, now);
    log.Record("event number 1");
    ASSERT_EQ(fs::file_size(file), 39u);
    {
        const FileSizeLimit limit(39 + 10);
        log.Record("event number 2");
    }
    log.Record("event number 3");
    EXPECT_EQ(Lines(file),
              (std::vector<std::string>{"2025-03-04 10:15:02.123 event number 1", "2025-03-04",
                                        "2025-03-04 10:15:05.123 event number 3"}));
    std::vector<std::string> said;
    std::istringstream all(errors.str());
    for (std::string line; std::getline(all, line);) {
        said.push_back(line);
    }
    EXPECT_EQ(said, (std::vector<std::string>{
                        "2025-03-04 10:15:02.123 event number 1",
                        "2025-03-04 10:15:03.123 event number 2",
                        "2025-03-04 10:15:04.123 the log file " + file.string() +
                            " cannot be written: File too large, after 10 of an event's 39 bytes",
                        "2025-03-04 10:15:05.123 event number 3",
                    }));
}
