// The device-access object: detects the DFU device, holds it for an update
// run, and for each update file checks it, takes everything it holds for one
// memory of the device, prepares that for erasing and for writing, and starts
// the erase; then it switches the running operation from the erase to the
// write and stops it, all through the calls of the DfuSe session it is
// given: an object of its own session per device lets several devices be
// updated at once. It owns every DfuSe handle it makes: the hold on the
// device, the mapping, the image kept for the write and the running
// operation with its image, and the lock that keeps a second copy of the
// program away from the device it updates.
//
// Threads: IsDevicePresent runs on the device watcher's thread; HoldDevice,
// CheckFile, LoadAndLaunch and CompareFile on the load-and-launch thread;
// the operation calls and ReleaseDevice on the window's thread. The update
// engine never overlaps the last two groups: it polls only after
// LoadAndLaunch has returned (the poll is started by a task queued to the
// window's thread), and starts the next load only once the file's operation
// has been stopped. The device path, which the watcher rewrites while a
// launch reads it, is the one field shared across threads; the hold and the
// lock are guarded all the same. The last failure is written by whichever of
// those two groups failed, and read by it right after.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "device/device_lock.h"
#include "device/dfu_interface_source.h"
#include "device/dfuse_handles.h"
#include "device/launched_operation.h"
#include "dfuse/dfuse.h"
#include "dfuse/image_comparison.h"
#include "dfuse/operation_outcome.h"
#include "dfuse/session.h"
#include "update/device_access.h"

class STUAPI {
public:
    // Every erase and write is launched in the mode given. Every DfuSe call
    // goes to the session, which must outlive the object.
    explicit STUAPI(std::unique_ptr<device::DfuInterfaceSource> source,
                    device::UpdateMode updateMode = device::UpdateMode::Plain,
                    dfuse::Session& session = dfuse::defaultSession());
    // Stops an operation still running, then releases the mapping, a write
    // image still kept and the device held.
    virtual ~STUAPI();
    STUAPI(const STUAPI&) = delete;
    STUAPI& operator=(const STUAPI&) = delete;

    // 1 when a DFU interface listed is our device (0483:DF11 in DFU mode)
    // with exactly the expected description, else 0. Other DFU devices,
    // listed before or after it, change nothing.
    int IsDevicePresent(const std::string& expectedDescription);
    // 1 when this program now holds the device for an update run: its lock
    // taken, so that no other copy of the program touches it, and its DFU
    // interface claimed until ReleaseDevice. Again during the run, 1 at once
    // while the device held still answers; one that went away and is back is
    // held afresh.
    int HoldDevice();
    // Lets go of the device held, and of its lock.
    void ReleaseDevice();
    // 1 when the device could be mapped and the file, read and checked whole,
    // holds data for the alternate setting that fits that memory: see
    // LoadAndLaunch for what is taken.
    int CheckFile(const std::string& path, std::int32_t alternateSetting);
    // 1 when the erase of the file's image for the alternate setting runs,
    // with a copy of the image kept ready for the write. The image is every
    // target of the file for that setting, joined in file order.
    int LoadAndLaunch(const std::string& path, std::int32_t alternateSetting);
    // 1 when the file's image for the alternate setting, taken as
    // LoadAndLaunch takes it, was compared with that memory of the device,
    // sector by sector, into comparison (see dfuse::Session::compareImage),
    // with the update reckoned in this object's mode. Nothing is erased or
    // written; a stop asked for through stop cuts it short with 0.
    int CompareFile(const std::string& path, std::int32_t alternateSetting, std::stop_token stop,
                    dfuse::ImageComparison& comparison);
    // Why the last CheckFile, LoadAndLaunch, CompareFile or LaunchWrite that
    // gave 0 failed: what it was up against, and the cause with what was
    // being done. A call that gives 1 leaves it as it was.
    const update::DeviceFailure& lastFailure() const { return lastFailure_; }

    // The running operation's report; none while nothing runs or when the
    // library gives none.
    std::optional<OperationContext> OperationStatus() const;
    // How the running operation stands beyond its record (whether it is
    // reading back, how it ended, what it proved); none when nothing runs.
    std::optional<dfuse::OperationOutcome> OperationOutcome() const;
    // Why the running operation ended short of 100, in the library's words;
    // none while it runs, once it has succeeded, or when nothing runs.
    std::optional<std::string> OperationFailure() const;
    // Stops the running erase and launches the write with the kept image on
    // the record the erase ended with. 1 when the write runs; 0 when there
    // was no write image or its launch failed, and then nothing runs.
    int LaunchWrite();
    // Stops whatever runs and destroys its image and a write image still kept.
    void StopOperation();

    // The upper-cased path of our device as last seen; kept when it is not seen.
    std::string devicePath() const;
    const std::string& deviceDescription() const { return deviceDescription_; }
    std::uint32_t mappingCount() const { return mapping_.count(); }
    DfuOperationId operationId() const { return operation_.operationId(); }
    DfuImageHandle upgradeImage() const { return upgradeImage_.get(); }

private:
    bool replaceMapping(const std::string& path);
    // Keeps the failure and gives the 0 that reports it.
    int fail(update::FailureKind kind, std::string cause);
    // The same for the failure of the library call just made.
    int failedInLibrary();

    // The memory the mapping describes for the alternate setting, checked
    // against the mapping's size; null, with the failure kept, when the
    // device has no such setting.
    const MappingElement* memoryFor(const std::string& device, std::int32_t alternateSetting);

    std::unique_ptr<device::DfuInterfaceSource> source_;
    const device::UpdateMode updateMode_;
    dfuse::Session& session_;
    std::mutex holdMutex_;  // the load-and-launch thread takes, the window's thread lets go
    device::DeviceLock lock_;
    device::DeviceHold hold_;
    mutable std::mutex devicePathMutex_;  // the watcher writes it while a launch reads it
    std::string devicePath_;
    std::string deviceDescription_;
    device::DeviceMapping mapping_;
    const std::uint32_t filterOption_ = 0;
    device::DfuImage upgradeImage_;
    device::LaunchedOperation operation_;
    update::DeviceFailure lastFailure_;
};
