// Detection, file check and load-and-launch, call for call as the update run
// needs them. Every failure is a 0; the caller shows the message.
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

// Opens the DFU file, or gives 0 as its handle.
DfuFileHandle openDfuFile(const std::string& path, std::uint8_t& imageCount) {
    DfuFileHandle file = 0;
    if (STDFUFILES_OpenExistingDFUFile(path.c_str(), &file, nullptr, nullptr, nullptr,
                                       &imageCount) != DfuSuccess) {
        return 0;
    }
    return file;
}

// The first image of the file for the alternate setting, or 0; every other
// image read on the way is destroyed.
DfuImageHandle chooseImage(DfuFileHandle file, std::uint8_t imageCount,
                           std::uint8_t alternateSetting) {
    for (std::uint32_t index = 0; index < imageCount; ++index) {
        DfuImageHandle image = 0;
        if (STDFUFILES_ReadImageFromDFUFile(file, index, &image) != DfuSuccess) {
            continue;
        }
        std::uint8_t alternate = 0;
        if (STDFUFILES_GetImageAlternate(image, &alternate) == DfuSuccess &&
            alternate == alternateSetting) {
            return image;
        }
        STDFUFILES_DestroyImage(&image);
    }
    return 0;
}

}  // namespace

STUAPI::STUAPI(std::unique_ptr<device::DfuInterfaceSource> source) : source_(std::move(source)) {}

STUAPI::~STUAPI() {
    if (upgradeImage != 0) {
        STDFUFILES_DestroyImage(&upgradeImage);
    }
    if (mapping_ != nullptr) {
        STDFUPRT_DestroyMapping(&mapping_);
    }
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
    if (mapping_ != nullptr) {
        STDFUPRT_DestroyMapping(&mapping_);
    }
    mapping_ = nullptr;
    return STDFUPRT_CreateMappingFromDevice(path.c_str(), &mapping_, &mappingCount_) == DfuSuccess;
}

int STUAPI::CheckFile(const std::string& path) {
    if (!replaceMapping(devicePath())) {
        return 0;
    }
    std::uint8_t imageCount = 0;
    const DfuFileHandle file = openDfuFile(path, imageCount);
    if (file == 0) {
        return 0;
    }
    STDFUFILES_CloseDFUFile(file);
    return 1;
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
    if (alternateSetting < 0 || static_cast<std::uint32_t>(alternateSetting) >= mappingCount_) {
        return 0;
    }
    std::uint8_t imageCount = 0;
    const DfuFileHandle file = openDfuFile(path, imageCount);
    if (file == 0) {
        return 0;
    }
    DfuImageHandle chosen =
        chooseImage(file, imageCount, static_cast<std::uint8_t>(alternateSetting));
    STDFUFILES_CloseDFUFile(file);
    if (chosen == 0) {
        return 0;
    }

    OperationContext record{};
    record.interfaceGuid = DFU_INTERFACE_GUID_INIT;
    record.secondGuid = DFU_SECOND_GUID_INIT;
    record.operation = OperationErase;
    record.filterOption = filterOption_;
    std::memcpy(record.devicePath, device.c_str(), device.size() + 1);

    if (upgradeImage != 0) {
        STDFUFILES_DestroyImage(&upgradeImage);
    }
    STDFUFILES_DuplicateImage(chosen, &upgradeImage);
    const MappingElement* element = &mapping_[alternateSetting];
    STDFUFILES_FilterImageForOperation(upgradeImage, element, OperationUpgrade, filterOption_);
    STDFUFILES_FilterImageForOperation(chosen, element, OperationErase, filterOption_);

    record.image = chosen;
    if (STDFUPRT_LaunchOperation(&record, &operationId) != DfuSuccess) {
        // No operation owns the chosen image, so nobody else would free it.
        STDFUFILES_DestroyImage(&chosen);
        return 0;
    }
    return 1;
}
