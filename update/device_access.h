// What the update sequencer needs of the device side: the device-access
// object's check for the device, its file check and its launch of the erase,
// then the running operation's status, the switch from the erase to the
// write, and the stop. The device side owns the operation and every image
// and mapping behind it; the sequencer holds no handle of its own. The
// production implementation sits in device/; tests use a scripted stand-in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace update {

enum class OperationKind {
    Erase,
    Write,
    Other,  // a report of no operation the sequencer knows
};

struct OperationStatus {
    OperationKind kind = OperationKind::Other;
    std::uint8_t percent = 0;  // 100 = done
    std::string failure;       // why the operation ended short of 100; empty while it has not
};

// What a failed step on the device side was up against.
enum class FailureKind {
    File,        // the update file cannot be used
    DeviceGone,  // the device went away
    NoAccess,    // the device is there, but this program may not open it
    Device,      // the device refused or failed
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

    // On the load-and-launch thread: the device can be mapped and the file
    // opens as a DFU file.
    virtual std::optional<DeviceFailure> CheckFile(const std::string& path) = 0;
    // On the load-and-launch thread: the erase of the file's image for the
    // alternate setting runs, and the image for its write is kept ready.
    virtual std::optional<DeviceFailure> LoadAndLaunch(const std::string& path,
                                                       int alternateSetting) = 0;

    // On the window's thread, once LoadAndLaunch has worked:
    // the running operation's report; none when it cannot be had.
    virtual std::optional<OperationStatus> operationStatus() = 0;
    // Ends the erase and starts the write; nothing runs after a failure.
    virtual std::optional<DeviceFailure> launchWrite() = 0;
    // Ends whatever runs and lets go of everything the file's operations held.
    virtual void stopOperation() = 0;
};

}  // namespace update
