// Detection, file check, load-and-launch and the running operation, call for
// call as the update run needs them. Every failure is a 0; the caller shows
// the message.
#include "device/stuapi.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr const char* kUnnamedDevice = "(Unnamed DFU device)";

std::string upperCased(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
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
    deviceDescription_.clear();
    for (const device::DfuInterfaceListing& listing : source_->presentDfuInterfaces()) {
        {
            const std::lock_guard lock(devicePathMutex_);
            devicePath_ = upperCased(listing.path);
        }
        deviceDescription_ = listing.description.value_or(kUnnamedDevice);
    }
    return deviceDescription_ == expectedDescription ? 1 : 0;
}

bool STUAPI::replaceMapping(const std::string& path) {
    mapping_.reset();
    mapping_ = device::DeviceMapping::create(path);
    return static_cast<bool>(mapping_);
}

int STUAPI::CheckFile(const std::string& path) {
    if (!replaceMapping(devicePath())) {
        return 0;
    }
    return device::DfuFile::open(path) ? 1 : 0;
}

int STUAPI::LoadAndLaunch(const std::string& path, std::int32_t alternateSetting) {
    // One whole copy: the watcher may replace the path meanwhile.
    const std::string device = devicePath();
    if (device.size() >= DFU_DEVICE_PATH_SIZE) {
        return 0;
    }
    if (!replaceMapping(device)) {
        return 0;
    }
    // The mapping has an element per alternate setting the device reported.
    if (alternateSetting < 0 || static_cast<std::uint32_t>(alternateSetting) >= mapping_.count()) {
        return 0;
    }
    device::DfuFile file = device::DfuFile::open(path);
    if (!file) {
        return 0;
    }
    device::DfuImage chosen = chooseImage(file, static_cast<std::uint8_t>(alternateSetting));
    file.close();
    if (!chosen) {
        return 0;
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
    return operation_ ? 1 : 0;
}

std::optional<OperationContext> STUAPI::OperationStatus() const {
    return operation_.status();
}

int STUAPI::LaunchWrite() {
    OperationContext record = operation_.stop();
    if (!upgradeImage_) {
        return 0;
    }
    record.operation = OperationUpgrade;
    operation_ = device::LaunchedOperation::launch(record, std::move(upgradeImage_), updateMode_);
    return operation_ ? 1 : 0;
}

void STUAPI::StopOperation() {
    operation_.stop();
    upgradeImage_.reset();
}
