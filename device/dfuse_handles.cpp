// The DfuSe calls behind the handle owners. The results of destroying,
// duplicating and closing are not acted on: there is nothing a caller could
// do about them.
#include "device/dfuse_handles.h"

#include <utility>

#include "dfuse/alternate_image.h"
#include "dfuse/device_hold.h"

namespace device {

DfuImage& DfuImage::operator=(DfuImage&& other) noexcept {
    if (this != &other) {
        reset();
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

DfuImage DfuImage::duplicate() const {
    DfuImageHandle copy = 0;
    STDFUFILES_DuplicateImage(handle_, &copy);
    return DfuImage(copy);
}

bool DfuImage::filterFor(const MappingElement& element, std::uint32_t operation,
                         std::uint32_t filterOption) const {
    return STDFUFILES_FilterImageForOperation(handle_, &element, operation, filterOption) ==
           DfuSuccess;
}

void DfuImage::reset() {
    if (handle_ != 0) {
        STDFUFILES_DestroyImage(&handle_);
        handle_ = 0;
    }
}

DfuFile DfuFile::open(const std::string& path) {
    DfuFile file;
    DfuFileHandle handle = 0;
    if (STDFUFILES_OpenExistingDFUFile(path.c_str(), &handle, nullptr, nullptr, nullptr, nullptr) ==
        DfuSuccess) {
        file.handle_ = handle;
    }
    return file;
}

DfuFile::DfuFile(DfuFile&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}

DfuFile& DfuFile::operator=(DfuFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

DfuImage DfuFile::imageFor(std::uint8_t alternateSetting) const {
    DfuImageHandle image = 0;
    if (dfuse::readAlternateImage(handle_, alternateSetting, &image) != DfuSuccess) {
        return {};
    }
    return DfuImage(image);
}

void DfuFile::close() {
    if (handle_ != 0) {
        STDFUFILES_CloseDFUFile(handle_);
        handle_ = 0;
    }
}

DeviceMapping DeviceMapping::create(const std::string& devicePath) {
    DeviceMapping mapping;
    MappingElement* elements = nullptr;
    std::uint32_t count = 0;
    if (STDFUPRT_CreateMappingFromDevice(devicePath.c_str(), &elements, &count) == DfuSuccess) {
        mapping.elements_ = elements;
        mapping.count_ = count;
    }
    return mapping;
}

DeviceMapping::DeviceMapping(DeviceMapping&& other) noexcept
    : elements_(std::exchange(other.elements_, nullptr)), count_(std::exchange(other.count_, 0)) {}

DeviceMapping& DeviceMapping::operator=(DeviceMapping&& other) noexcept {
    if (this != &other) {
        reset();
        elements_ = std::exchange(other.elements_, nullptr);
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

void DeviceMapping::reset() {
    if (elements_ != nullptr) {
        STDFUPRT_DestroyMapping(&elements_);
        elements_ = nullptr;
    }
    count_ = 0;
}

DeviceHold DeviceHold::take(const std::string& devicePath) {
    DeviceHold hold;
    if (dfuse::holdDevice(devicePath.c_str()) == DfuSuccess) {
        hold.path_ = devicePath;
    }
    return hold;
}

DeviceHold::DeviceHold(DeviceHold&& other) noexcept : path_(std::exchange(other.path_, {})) {}

DeviceHold& DeviceHold::operator=(DeviceHold&& other) noexcept {
    if (this != &other) {
        reset();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

bool DeviceHold::answers() const {
    return !path_.empty() && dfuse::heldDeviceAnswers(path_.c_str());
}

void DeviceHold::reset() {
    if (!path_.empty()) {
        dfuse::releaseDevice(path_.c_str());
        path_.clear();
    }
}

}  // namespace device
