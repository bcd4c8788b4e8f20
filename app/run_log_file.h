// The program's log: every event, stamped with the local time to the
// millisecond, goes to standard error and to a file in the user's state
// folder, with its control characters escaped, so that each event is one
// line whatever names it holds. Several copies of the program may share the
// file: each event is one write of one whole line to the file opened for
// appending, and the file is kept small by rotation under the file's lock:
// when the next line would take it past the size limit it becomes the one
// old file (its name with ".1" added, in place of the one before) and a new
// file is begun; a copy whose file another copy rotated follows it to the new
// one. Events arrive from several threads; a lock inside keeps them in order.
// The log never makes a run fail: a file that cannot be written (a full disk)
// is told once on standard error, and the events go on there; an event that
// a full disk cut short leaves the next one on a line of its own, and a file
// that cannot be rotated is kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "update/run_log.h"

namespace app {

inline constexpr std::uintmax_t logRotationSize = 1024 * 1024;
inline constexpr const char* logFileName = "tavik-smart-update.log";

// Where the log goes: tavik-smart-update/ in $XDG_STATE_HOME when that is an
// absolute path, else in ~/.local/state; empty when neither is known. Either
// argument may be null (the variable is not set).
std::filesystem::path logFolder(const char* xdgStateHome, const char* home);

// "2025-03-04 10:15:02.123" in local time.
std::string timeStamp(std::chrono::system_clock::time_point time);

class RunLogFile final : public update::RunLog {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;

    // Whether errors gets every event too, or only what goes wrong with the
    // file: the command line keeps standard error for the causes of failed
    // updates.
    enum class Echo { ToErrors, No };

    // Makes folder when it is missing. When it cannot be made, or the file
    // cannot be opened, errors is told so once and gets the events alone.
    RunLogFile(
        const std::filesystem::path& folder, std::ostream& errors,
        std::uintmax_t rotationSize = logRotationSize,
        Now now = [] { return std::chrono::system_clock::now(); }, Echo echo = Echo::ToErrors);
    ~RunLogFile() override;
    RunLogFile(const RunLogFile&) = delete;
    RunLogFile& operator=(const RunLogFile&) = delete;

    void Record(const std::string& event) override;

    // The file the events go to; empty when they go to errors alone.
    const std::filesystem::path& file() const { return path_; }

private:
    void open();
    void reopen();
    bool nameLeadsToOpenFile() const;
    void rotateIfFull(std::size_t lineSize);
    void writeLine(const std::string& line);
    void tell(const std::string& words);

    std::mutex mutex_;
    std::ostream& errors_;
    const Echo echo_;
    const std::uintmax_t rotationSize_;
    const Now now_;
    std::filesystem::path path_;
    int descriptor_ = -1;
    // The last write failed and was told; told again only after one works.
    bool writeFailed_ = false;
    // The file ends in the part of an event that a failed write left.
    bool fragmentLeft_ = false;
    // The last rotation could not rename the file and was told.
    bool rotationFailed_ = false;
};

}  // namespace app
