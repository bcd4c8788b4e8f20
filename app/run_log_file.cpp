// Writing, stamping and rotating the program's log.
#include "app/run_log_file.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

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
                       std::uintmax_t rotationSize, Now now)
    : errors_(errors), rotationSize_(rotationSize), now_(std::move(now)) {
    std::error_code error;
    if (folder.empty()) {
        errors_ << timeStamp(now_()) << " no log file: neither XDG_STATE_HOME nor HOME is set"
                << std::endl;
        return;
    }
    std::filesystem::create_directories(folder, error);
    if (error) {
        errors_ << timeStamp(now_()) << " no log file: " << folder.string()
                << " cannot be made: " << error.message() << std::endl;
        return;
    }
    path_ = folder / logFileName;
    open();
}

RunLogFile::~RunLogFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void RunLogFile::open() {
    file_ = std::fopen(path_.c_str(), "a");
    if (file_ == nullptr) {
        errors_ << timeStamp(now_()) << " no log file: " << path_.string()
                << " cannot be opened: " << std::strerror(errno) << std::endl;
        path_.clear();
        return;
    }
    std::error_code error;
    // Append mode keeps what an earlier run wrote, so counting starts from the size on disk; a
    // size that cannot be read counts as 0.
    const std::uintmax_t size = std::filesystem::file_size(path_, error);
    size_ = error ? 0 : size;
}

// The file becomes the old one; should that fail, it starts over instead,
// so that it stays small either way.
void RunLogFile::rotate() {
    std::fclose(file_);
    std::filesystem::path old = path_;
    old += ".1";
    std::error_code error;
    std::filesystem::rename(path_, old, error);
    if (error) {
        std::filesystem::remove(path_, error);
    }
    open();
}

void RunLogFile::Record(const std::string& event) {
    const std::lock_guard lock(mutex_);
    // Stamped under the lock, so lines are written in the order their times were taken.
    const std::string line = timeStamp(now_()) + " " + event + "\n";
    errors_ << line << std::flush;
    if (file_ == nullptr) {
        return;
    }
    // An empty file takes a line of any length. With the default limit of 1048576, a file of
    // 1048500 bytes rotates before a 100-byte line but not before a 76-byte one, which lands
    // exactly on the limit.
    if (size_ > 0 && size_ + line.size() > rotationSize_) {
        rotate();
        if (file_ == nullptr) {
            return;
        }
    }
    std::fputs(line.c_str(), file_);
    std::fflush(file_);
    size_ += line.size();
}

}  // namespace app
