// One copy of the program per device: a copy that updates a device holds an
// advisory lock on a file named after the device's USB path, in the user's
// runtime folder, from the first request of its run to its end. A second copy
// that finds the lock taken leaves the device alone. The lock goes with the
// process, so a copy that crashed leaves none behind.
#pragma once

#include <string>

namespace device {

class DeviceLock {
public:
    enum class Outcome {
        Taken,         // this copy holds the device's lock
        TakenByOther,  // another copy holds it
        Unavailable,   // no lock file could be made; the claim of the interface still guards
    };

    // Tries to take the lock of the device path without waiting.
    static DeviceLock take(const std::string& devicePath);

    DeviceLock() = default;
    ~DeviceLock() { release(); }
    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    Outcome outcome() const { return outcome_; }
    // The lock file, or what kept it from being made.
    const std::string& where() const { return where_; }
    const std::string& devicePath() const { return devicePath_; }
    bool held() const { return descriptor_ >= 0; }

    void release();

private:
    int descriptor_ = -1;
    Outcome outcome_ = Outcome::Unavailable;
    std::string where_;
    std::string devicePath_;
};

// The folder of the lock files: $XDG_RUNTIME_DIR/tavik-smart-update, or a
// folder of the user's own under /tmp when the session names none.
std::string deviceLockFolder();

}  // namespace device
