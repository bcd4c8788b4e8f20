// The device lock on flock(2): held by the open file, released when it is
// closed or the process ends.
#include "device/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace device {
namespace {

// Only letters, digits, '.', '-' and '_' reach the file name: a path is never
// able to climb out of the lock folder.
std::string fileNameFor(const std::string& devicePath) {
    std::string name;
    for (const char c : devicePath) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        // "/dev/ttyUSB0" becomes "_dev_ttyUSB0", and with the ending below "_dev_ttyUSB0.lock".
        name += plain ? c : '_';
    }
    // The leading '_' keeps an empty path from giving a bare ".lock" and a name such as ".." from
    // starting with a dot.
    return (name.empty() || name.front() == '.' ? "_" + name : name) + ".lock";
}

}  // namespace

std::string deviceLockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime) + "/tavik-smart-update";
    }
    return "/tmp/tavik-smart-update-" + std::to_string(::getuid());
}

// Never waits and reports failure through the outcome. where_ is the lock file's path when the
// lock is taken here or held elsewhere, and carries the system's error text in the other cases.
DeviceLock DeviceLock::take(const std::string& devicePath) {
    DeviceLock lock;
    lock.devicePath_ = devicePath;
    const std::string folder = deviceLockFolder();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        lock.where_ = folder + ": " + std::strerror(errno);
        return lock;
    }
    lock.where_ = folder + "/" + fileNameFor(devicePath);
    const int descriptor =
        ::open(lock.where_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        lock.where_ += std::string(": ") + std::strerror(errno);
        return lock;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close may change errno.
        const int error = errno;
        ::close(descriptor);
        // EWOULDBLOCK means that another open file holds the lock, which may even be one in this
        // same process.
        lock.outcome_ = error == EWOULDBLOCK ? Outcome::TakenByOther : Outcome::Unavailable;
        if (lock.outcome_ == Outcome::Unavailable) {
            lock.where_ += std::string(": ") + std::strerror(error);
        }
        return lock;
    }
    lock.descriptor_ = descriptor;
    lock.outcome_ = Outcome::Taken;
    return lock;
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      outcome_(other.outcome_),
      where_(std::move(other.where_)),
      devicePath_(std::move(other.devicePath_)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    // Without this check a self-move would release the very lock it is meant to keep.
    if (this != &other) {
        // The lock held so far goes before the other is taken over; overwriting the descriptor
        // would leave it open, and its device locked, until the process ends.
        release();
        descriptor_ = std::exchange(other.descriptor_, -1);
        outcome_ = other.outcome_;
        where_ = std::move(other.where_);
        devicePath_ = std::move(other.devicePath_);
    }
    return *this;
}

void DeviceLock::release() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        // Makes a second call do nothing, rather than close a descriptor number that may have been
        // reused since.
        descriptor_ = -1;
    }
}

}  // namespace device
