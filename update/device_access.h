// What the update engine needs of the device side: the device-access
// object's check for the device, its hold on the device for a run, its file
// check and its launch of the erase, then the running operation's status, the
// switch from the erase to the write, and the stop; for a dry run, the
// comparison of a file with the device instead of its erase. The device side
// owns the operation and every image and mapping behind it; the engine
// holds no handle of its own. The production implementation sits in
// device/; tests use a scripted stand-in.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "update/file_comparison.h"

namespace update {

enum class OperationKind {
    Erase,
    Write,
    Other,  // a report of no operation the engine knows
};

// What a write proved of what it wrote, once it has reached 100.
struct WriteCheck {
    std::uint64_t bytes = 0;         // the file's bytes for the memory
    std::uint64_t checkedBytes = 0;  // of those, read back or found in place, equal to the file
    bool asked = false;              // a plain update is not asked to check
};

struct OperationStatus {
    OperationKind kind = OperationKind::Other;
    std::uint8_t percent = 0;  // 100 = done
    std::string failure;       // why the operation ended short of 100; empty while it has not
    bool deviceGone = false;   // it ended short because the device went away
    bool checking = false;     // a write, reading back what it wrote
    WriteCheck check;          // a write at 100
    std::uint64_t bytes = 0;   // the file's bytes for the memory; 0 while unknown
};

// What a failed step on the device side was up against.
enum class FailureKind {
    File,                  // the update file cannot be read as an update file
    FileMismatch,          // the file holds nothing usable for its memory of the device
    DeviceGone,            // the device went away
    NoAccess,              // the device is there, but this program may not open it
    HeldByAnotherProgram,  // another program holds the device
    UpdatedByAnotherCopy,  // another copy of this program is updating the device
    Device,                // the device refused or failed
};

struct DeviceFailure {
    FailureKind kind = FailureKind::Device;
    std::string cause;  // plain words, with what each layer was doing
};

class DeviceAccess {
public:
    virtual ~DeviceAccess() = default;

    // On the device watcher's thread: the expected device is attached.
    virtual bool IsDevicePresent(const std::string& expectedDescription) = 0;
    // On the device watcher's thread: the path and name of the device the
    // last check found, for the log; empty when it found none.
    virtual std::string presentDevice() = 0;

    // Each step below gives nothing when it worked, else why it did not.

    // On the load-and-launch thread, before each file: the device is held
    // for this program alone, from the run's first request until
    // ReleaseDevice; a device that went away and is back is held afresh.
    virtual std::optional<DeviceFailure> HoldDevice() = 0;
    // On the window's thread, once the run is over and nothing runs on the
    // device any more.
    virtual void ReleaseDevice() = 0;

    // On the load-and-launch thread: the device can be mapped, and the file,
    // read and checked whole, holds data for the alternate setting that fits
    // that memory of the device.
    virtual std::optional<DeviceFailure> CheckFile(const std::string& path,
                                                   int alternateSetting) = 0;
    // On the load-and-launch thread: the erase of the file's image for the
    // alternate setting runs, and the image for its write is kept ready.
    virtual std::optional<DeviceFailure> LoadAndLaunch(const std::string& path,
                                                       int alternateSetting) = 0;
    // On the load-and-launch thread, for a dry run: the file's image for the
    // alternate setting compared with that memory of the device, sector by
    // sector, erasing and writing nothing, into comparison; until done or
    // stop is asked for, which fails it.
    virtual std::optional<DeviceFailure> CompareFile(const std::string& path, int alternateSetting,
                                                     std::stop_token stop,
                                                     FileComparison& comparison) = 0;

    // On the window's thread, once LoadAndLaunch has worked:
    // the running operation's report; none when it cannot be had.
    virtual std::optional<OperationStatus> operationStatus() = 0;
    // Ends the erase and starts the write; nothing runs after a failure.
    virtual std::optional<DeviceFailure> launchWrite() = 0;
    // Ends whatever runs and lets go of everything the file's operations held.
    virtual void stopOperation() = 0;
};

}  // namespace update
