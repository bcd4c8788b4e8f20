// Detection, file check, load-and-launch and the running operation, call for
// call as the update run needs them. Every failure is a 0, with its kind and
// cause kept for the caller; the caller shows the message.
#include "device/stuapi.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "dfuse/last_failure.h"

namespace {

using update::FailureKind;

constexpr const char* kUnnamedDevice = "(Unnamed DFU device)";

std::string upperCased(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The file is blamed only for a fault of the file; a device that is gone or
// refuses access is told apart by what USB said.
FailureKind kindOf(const dfuse::CallFailure& failure) {
    if (failure.area == dfuse::FailureArea::File) {
        return FailureKind::File;
    }
    switch (failure.usbError) {
        case dfuse::UsbError::NoDevice:
            return FailureKind::DeviceGone;
        case dfuse::UsbError::Access:
            return FailureKind::NoAccess;
        case dfuse::UsbError::Busy:
            return FailureKind::HeldByAnotherProgram;
        default:
            break;
    }
    return FailureKind::Device;
}

}  // namespace

STUAPI::STUAPI(std::unique_ptr<device::DfuInterfaceSource> source, device::UpdateMode updateMode,
               dfuse::Session& session)
    : source_(std::move(source)), updateMode_(updateMode), session_(session) {}

STUAPI::~STUAPI() {
    operation_.stop();
    upgradeImage_.reset();
    mapping_.reset();
    ReleaseDevice();
}

std::string STUAPI::devicePath() const {
    const std::lock_guard lock(devicePathMutex_);
    return devicePath_;
}

int STUAPI::IsDevicePresent(const std::string& expectedDescription) {
    const std::vector<device::DfuInterfaceListing> listings = source_->presentDfuInterfaces();
    // Ours with the expected description if listed, else the first of ours.
    auto found = std::ranges::find_if(listings, [&](const device::DfuInterfaceListing& listing) {
        return device::isDeviceInDfuMode(listing) && listing.description == expectedDescription;
    });
    if (found == listings.end()) {
        found = std::ranges::find_if(listings, device::isDeviceInDfuMode);
    }
    if (found == listings.end()) {
        deviceDescription_.clear();
        return 0;
    }
    {
        const std::lock_guard lock(devicePathMutex_);
        devicePath_ = upperCased(found->path);
    }
    deviceDescription_ = found->description.value_or(kUnnamedDevice);
    return deviceDescription_ == expectedDescription ? 1 : 0;
}

int STUAPI::fail(FailureKind kind, std::string cause) {
    lastFailure_ = {kind, std::move(cause)};
    return 0;
}

int STUAPI::failedInLibrary() {
    const dfuse::CallFailure& failure = dfuse::lastFailure();
    return fail(kindOf(failure), failure.cause);
}

bool STUAPI::replaceMapping(const std::string& path) {
    mapping_.reset();
    mapping_ = device::DeviceMapping::create(session_, path);
    return static_cast<bool>(mapping_);
}

int STUAPI::HoldDevice() {
    const std::string device = devicePath();
    const std::lock_guard lock(holdMutex_);
    if (hold_ && hold_.path() == device && hold_.answers()) {
        return 1;
    }
    hold_.reset();  // gone, or elsewhere now
    if (!lock_.held() || lock_.devicePath() != device) {
        lock_ = device::DeviceLock::take(device);
        if (lock_.outcome() == device::DeviceLock::Outcome::TakenByOther) {
            return fail(FailureKind::UpdatedByAnotherCopy,
                        "the device " + device +
                            " is being updated by another copy of this program, which holds " +
                            lock_.where());
        }
    }
    hold_ = device::DeviceHold::take(session_, device);
    return hold_ ? 1 : failedInLibrary();
}

void STUAPI::ReleaseDevice() {
    const std::lock_guard lock(holdMutex_);
    hold_.reset();
    lock_.release();
}

const MappingElement* STUAPI::memoryFor(const std::string& device, std::int32_t alternateSetting) {
    if (!replaceMapping(device)) {
        failedInLibrary();
        return nullptr;
    }
    // The mapping has an element per alternate setting the device reported.
    if (alternateSetting < 0 || static_cast<std::uint32_t>(alternateSetting) >= mapping_.count()) {
        fail(FailureKind::Device, "the device " + device + " has no alternate setting " +
                                      std::to_string(alternateSetting) + " (it reports " +
                                      std::to_string(mapping_.count()) + ")");
        return nullptr;
    }
    return &mapping_.element(static_cast<std::uint32_t>(alternateSetting));
}

int STUAPI::CheckFile(const std::string& path, std::int32_t alternateSetting) {
    const MappingElement* memory = memoryFor(devicePath(), alternateSetting);
    if (memory == nullptr) {
        return 0;
    }
    const device::DfuFile file = device::DfuFile::open(session_, path);
    if (!file) {
        return failedInLibrary();
    }
    const device::DfuImage image = file.imageFor(static_cast<std::uint8_t>(alternateSetting));
    if (!image) {
        return fail(FailureKind::FileMismatch, path + ": " + dfuse::lastFailure().cause);
    }
    for (const std::uint32_t operation : {OperationErase, OperationUpgrade}) {
        if (!image.filterFor(*memory, operation, filterOption_)) {
            return fail(FailureKind::FileMismatch, path + ": " + dfuse::lastFailure().cause);
        }
    }
    return 1;
}

int STUAPI::CompareFile(const std::string& path, std::int32_t alternateSetting,
                        std::stop_token stop, dfuse::ImageComparison& comparison) {
    const std::string device = devicePath();
    const MappingElement* memory = memoryFor(device, alternateSetting);
    if (memory == nullptr) {
        return 0;
    }
    const device::DfuFile file = device::DfuFile::open(session_, path);
    if (!file) {
        return failedInLibrary();
    }
    const device::DfuImage image = file.imageFor(static_cast<std::uint8_t>(alternateSetting));
    if (!image || !image.filterFor(*memory, OperationErase, filterOption_)) {
        return fail(FailureKind::FileMismatch, path + ": " + dfuse::lastFailure().cause);
    }
    if (session_.compareImage(device.c_str(), image.get(), updateMode_, std::move(stop),
                              &comparison) != DfuSuccess) {
        return failedInLibrary();
    }
    return 1;
}

int STUAPI::LoadAndLaunch(const std::string& path, std::int32_t alternateSetting) {
    // One whole copy: the watcher may replace the path meanwhile.
    const std::string device = devicePath();
    if (device.size() >= DFU_DEVICE_PATH_SIZE) {
        return fail(FailureKind::Device, "the device path " + device + " is longer than the " +
                                             std::to_string(DFU_DEVICE_PATH_SIZE - 1) +
                                             " bytes an operation record holds");
    }
    const MappingElement* memory = memoryFor(device, alternateSetting);
    if (memory == nullptr) {
        return 0;
    }
    device::DfuFile file = device::DfuFile::open(session_, path);
    if (!file) {
        return failedInLibrary();
    }
    device::DfuImage chosen = file.imageFor(static_cast<std::uint8_t>(alternateSetting));
    file.close();
    if (!chosen) {
        return fail(FailureKind::FileMismatch, path + ": " + dfuse::lastFailure().cause);
    }

    OperationContext record{};
    record.interfaceGuid = DFU_INTERFACE_GUID_INIT;
    record.secondGuid = DFU_SECOND_GUID_INIT;
    record.operation = OperationErase;
    record.filterOption = filterOption_;
    std::memcpy(record.devicePath, device.c_str(), device.size() + 1);

    upgradeImage_.reset();
    upgradeImage_ = chosen.duplicate();
    // A misfit fails the launch, which plans from the filtered image.
    upgradeImage_.filterFor(*memory, OperationUpgrade, filterOption_);
    chosen.filterFor(*memory, OperationErase, filterOption_);

    // The operation takes the chosen image; a failed launch destroys it. The
    // file opened and held data for the memory, so a fault the launch finds
    // with the file is that it does not fit the memory.
    operation_ =
        device::LaunchedOperation::launch(session_, record, std::move(chosen), updateMode_);
    if (operation_) {
        return 1;
    }
    const dfuse::CallFailure& failure = dfuse::lastFailure();
    return failure.area == dfuse::FailureArea::File ? fail(FailureKind::FileMismatch, failure.cause)
                                                    : fail(kindOf(failure), failure.cause);
}

std::optional<OperationContext> STUAPI::OperationStatus() const {
    return operation_.status();
}

std::optional<dfuse::OperationOutcome> STUAPI::OperationOutcome() const {
    return operation_.outcome();
}

std::optional<std::string> STUAPI::OperationFailure() const {
    return operation_.failure();
}

int STUAPI::LaunchWrite() {
    OperationContext record = operation_.stop();
    if (!upgradeImage_) {
        return fail(FailureKind::Device, "no image is kept ready for the write");
    }
    record.operation = OperationUpgrade;
    operation_ =
        device::LaunchedOperation::launch(session_, record, std::move(upgradeImage_), updateMode_);
    return operation_ ? 1 : failedInLibrary();
}

void STUAPI::StopOperation() {
    operation_.stop();
    upgradeImage_.reset();
}
