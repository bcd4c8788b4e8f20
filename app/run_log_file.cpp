// Writing, stamping and rotating the program's log.
#include "app/run_log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "text/control_escapes.h"

namespace app {

// Finds the state folder, stamps events, and writes each one to the error stream and, while a file
// is open, to the log file too. The constructor makes the folder and calls open(); Record() calls
// rotate() before a line that would pass the limit, and rotate() ends in open() again. A null
// file_ means there is no file, and events then go to the error stream alone. open() and rotate()
// take no lock: they run in the constructor or under the one Record() holds.
std::filesystem::path logFolder(const char* xdgStateHome, const char* home) {
    if (xdgStateHome != nullptr && std::filesystem::path(xdgStateHome).is_absolute()) {
        return std::filesystem::path(xdgStateHome) / "tavik-smart-update";
    }
    if (home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / ".local" / "state" / "tavik-smart-update";
    }
    return {};
}

std::string timeStamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // What is left after the whole seconds: 10:15:02.123 splits into 10:15:02 and 123. The %03d
    // below keeps leading zeros, so 7 becomes .007.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  time - std::chrono::system_clock::from_time_t(seconds))
                                  .count();
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(milliseconds));
    return text;
}

RunLogFile::RunLogFile(const std::filesystem::path& folder, std::ostream& errors,
                       std::uintmax_t rotationSize, Now now, Echo echo)
    : errors_(errors), echo_(echo), rotationSize_(rotationSize), now_(std::move(now)) {
    std::error_code error;
    if (folder.empty()) {
        tell("no log file: neither XDG_STATE_HOME nor HOME is set");
        return;
    }
    std::filesystem::create_directories(folder, error);
    if (error) {
        tell("no log file: " + folder.string() + " cannot be made: " + error.message());
        return;
    }
    path_ = folder / logFileName;
    open();
}

RunLogFile::~RunLogFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

// Outside the events: one stamped line on errors, escaped like an event.
void RunLogFile::tell(const std::string& words) {
    errors_ << timeStamp(now_()) << " " << text::escapeControls(words) << std::endl;
}

void RunLogFile::open() {
    descriptor_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    fragmentLeft_ = false;
    if (descriptor_ < 0) {
        tell("no log file: " + path_.string() + " cannot be opened: " + std::strerror(errno));
        path_.clear();
    }
}

void RunLogFile::reopen() {
    ::close(descriptor_);
    open();
}

bool RunLogFile::nameLeadsToOpenFile() const {
    struct stat named {};
    struct stat opened {};
    return ::stat(path_.c_str(), &named) == 0 && ::fstat(descriptor_, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// The size is the file's own, which other copies' lines count in. One copy
// at a time renames, holding the lock of the file it renames; a copy that
// gets the lock only to find the name leading to another file, since a
// copy rotated meanwhile, follows the name instead. Should the rename fail,
// the file is kept and goes on past the limit: its events are worth more
// than its size. That is told once, and again only after a rotation worked.
void RunLogFile::rotateIfFull(std::size_t lineSize) {
    struct stat opened {};
    if (::fstat(descriptor_, &opened) != 0 || opened.st_size == 0 ||
        static_cast<std::uintmax_t>(opened.st_size) + lineSize <= rotationSize_) {
        return;
    }
    while (::flock(descriptor_, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (nameLeadsToOpenFile()) {
        std::filesystem::path old = path_;
        old += ".1";
        std::error_code error;
        std::filesystem::rename(path_, old, error);
        if (error) {
            ::flock(descriptor_, LOCK_UN);
            if (!rotationFailed_) {
                rotationFailed_ = true;
                tell("the log file " + path_.string() + " cannot become " + old.string() + ": " +
                     error.message() + "; it is kept and grows past its limit");
            }
            return;
        }
        rotationFailed_ = false;
    }
    reopen();  // closing the renamed file lets go of its lock
}

// One write of the whole line: with O_APPEND it lands whole at the end of
// the file, whatever other copies write meanwhile. Should it land only in
// part (the disk filled up), the rest follows it; should that fail too, the
// next event begins with a newline, so that it stands on a line of its own
// instead of being glued onto the fragment.
void RunLogFile::writeLine(const std::string& line) {
    const std::string text = fragmentLeft_ ? "\n" + line : line;
    std::size_t done = 0;
    std::string failure;
    while (done < text.size()) {
        const ssize_t written = ::write(descriptor_, text.data() + done, text.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written == 0 || errno != EINTR) {
            failure = written == 0 ? "no byte was taken" : std::strerror(errno);
            break;
        }
    }
    if (done > 0) {
        fragmentLeft_ = text[done - 1] != '\n';
    }
    if (done == text.size()) {
        writeFailed_ = false;
        return;
    }
    if (!writeFailed_) {
        writeFailed_ = true;
        tell("the log file " + path_.string() + " cannot be written: " + failure +
             (done > 0 ? ", after " + std::to_string(done) + " of an event's " +
                             std::to_string(text.size()) + " bytes"
                       : ""));
    }
}

void RunLogFile::Record(const std::string& event) {
    const std::lock_guard lock(mutex_);
    const std::string line = timeStamp(now_()) + " " + text::escapeControls(event) + "\n";
    if (echo_ == Echo::ToErrors) {
        errors_ << line << std::flush;
    }
    if (descriptor_ >= 0 && !nameLeadsToOpenFile()) {
        reopen();  // another copy rotated the file
    }
    if (descriptor_ >= 0) {
        rotateIfFull(line.size());
    }
    if (descriptor_ >= 0) {
        writeLine(line);
    }
}

}  // namespace app
