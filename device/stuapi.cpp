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
// The microcontroller's DFU mode: its USB ids, and the interface protocol of
// a DFU interface in DFU mode (1 would be a run-time interface).
constexpr std::uint16_t kStmVendorId = 0x0483;
constexpr std::uint16_t kDfuModeProductId = 0xDF11;
constexpr std::uint8_t kDfuModeProtocol = 2;

std::string upperCased(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool isOurs(const device::DfuInterfaceListing& listing) {
    return listing.vendorId == kStmVendorId && listing.productId == kDfuModeProductId &&
           listing.interfaceProtocol == kDfuModeProtocol;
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
        default:
            break;
    }
    return FailureKind::Device;
}

// The first image of the file for the alternate setting, or none; every
// other image read on the way is destroyed.
device::DfuImage chooseImage(const device::DfuFile& file, std::uint8_t alternateSetting) {
    for (std::uint32_t index = 0; index < file.imageCount(); ++index) {
        device::DfuImage image = file.readImage(index);
        if (image && image.alternateSetting() == alternateSetting) {
            return image;
        }
    }
    return {};
}

}  // namespace

STUAPI::STUAPI(std::unique_ptr<device::DfuInterfaceSource> source, device::UpdateMode updateMode)
    : source_(std::move(source)), updateMode_(updateMode) {}

STUAPI::~STUAPI() {
    operation_.stop();
    upgradeImage_.reset();
    mapping_.reset();
}

std::string STUAPI::devicePath() const {
    const std::lock_guard lock(devicePathMutex_);
    return devicePath_;
}

int STUAPI::IsDevicePresent(const std::string& expectedDescription) {
    const std::vector<device::DfuInterfaceListing> listings = source_->presentDfuInterfaces();
    // Ours with the expected description if listed, else the first of ours.
    auto found = std::ranges::find_if(listings, [&](const device::DfuInterfaceListing& listing) {
        return isOurs(listing) && listing.description == expectedDescription;
    });
    if (found == listings.end()) {
        found = std::ranges::find_if(listings, isOurs);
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
    mapping_ = device::DeviceMapping::create(path);
    return static_cast<bool>(mapping_);
}

int STUAPI::CheckFile(const std::string& path) {
    if (!replaceMapping(devicePath())) {
        return failedInLibrary();
    }
    if (!device::DfuFile::open(path)) {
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
    if (!replaceMapping(device)) {
        return failedInLibrary();
    }
    // The mapping has an element per alternate setting the device reported.
    if (alternateSetting < 0 || static_cast<std::uint32_t>(alternateSetting) >= mapping_.count()) {
        return fail(FailureKind::Device, "the device " + device + " has no alternate setting " +
                                             std::to_string(alternateSetting) + " (it reports " +
                                             std::to_string(mapping_.count()) + ")");
    }
    device::DfuFile file = device::DfuFile::open(path);
    if (!file) {
        return failedInLibrary();
    }
    device::DfuImage chosen = chooseImage(file, static_cast<std::uint8_t>(alternateSetting));
    file.close();
    if (!chosen) {
        return fail(FailureKind::File, path + " holds no image for alternate setting " +
                                           std::to_string(alternateSetting));
    }

    OperationContext record{};
    record.interfaceGuid = DFU_INTERFACE_GUID_INIT;
    record.secondGuid = DFU_SECOND_GUID_INIT;
    record.operation = OperationErase;
    record.filterOption = filterOption_;
    std::memcpy(record.devicePath, device.c_str(), device.size() + 1);

    upgradeImage_.reset();
    upgradeImage_ = chosen.duplicate();
    const MappingElement& element = mapping_.element(static_cast<std::uint32_t>(alternateSetting));
    upgradeImage_.filterFor(element, OperationUpgrade, filterOption_);
    chosen.filterFor(element, OperationErase, filterOption_);

    // The operation takes the chosen image; a failed launch destroys it.
    operation_ = device::LaunchedOperation::launch(record, std::move(chosen), updateMode_);
    return operation_ ? 1 : failedInLibrary();
}

std::optional<OperationContext> STUAPI::OperationStatus() const {
    return operation_.status();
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
    operation_ = device::LaunchedOperation::launch(record, std::move(upgradeImage_), updateMode_);
    return operation_ ? 1 : failedInLibrary();
}

void STUAPI::StopOperation() {
    operation_.stop();
    upgradeImage_.reset();
}
