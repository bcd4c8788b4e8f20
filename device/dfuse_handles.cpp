// The DfuSe calls behind the handle owners, on the session each was made in.
// The results of destroying, releasing and closing are not acted on: there is
// nothing a caller could do about them.
#include "device/dfuse_handles.h"

#include <utility>

namespace device {

DfuImage::DfuImage(DfuImage&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)), handle_(std::exchange(other.handle_, 0)) {}

DfuImage& DfuImage::operator=(DfuImage&& other) noexcept {
    if (this != &other) {
        reset();
        session_ = std::exchange(other.session_, nullptr);
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

DfuImage DfuImage::duplicate() const {
    if (handle_ == 0) {
        return {};
    }
    DfuImageHandle copy = 0;
    if (session_->duplicateImage(handle_, &copy) != DfuSuccess) {
        return {};
    }
    return DfuImage(*session_, copy);
}

bool DfuImage::filterFor(const MappingElement& element, std::uint32_t operation,
                         std::uint32_t filterOption) const {
    return handle_ != 0 && session_->filterImageForOperation(handle_, &element, operation,
                                                             filterOption) == DfuSuccess;
}

void DfuImage::reset() {
    if (handle_ != 0) {
        session_->destroyImage(&handle_);
        handle_ = 0;
        session_ = nullptr;
    }
}

DfuFile DfuFile::open(dfuse::Session& session, const std::string& path) {
    DfuFile file;
    DfuFileHandle handle = 0;
    if (session.openExistingDfuFile(path.c_str(), &handle, nullptr, nullptr, nullptr, nullptr) ==
        DfuSuccess) {
        file.session_ = &session;
        file.handle_ = handle;
    }
    return file;
}

DfuFile::DfuFile(DfuFile&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)), handle_(std::exchange(other.handle_, 0)) {}

DfuFile& DfuFile::operator=(DfuFile&& other) noexcept {
    if (this != &other) {
        close();
        session_ = std::exchange(other.session_, nullptr);
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

DfuImage DfuFile::imageFor(std::uint8_t alternateSetting) const {
    DfuImageHandle image = 0;
    if (handle_ == 0 ||
        session_->readAlternateImage(handle_, alternateSetting, &image) != DfuSuccess) {
        return {};
    }
    return DfuImage(*session_, image);
}

void DfuFile::close() {
    if (handle_ != 0) {
        session_->closeDfuFile(handle_);
        handle_ = 0;
        session_ = nullptr;
    }
}

DeviceMapping DeviceMapping::create(dfuse::Session& session, const std::string& devicePath) {
    DeviceMapping mapping;
    MappingElement* elements = nullptr;
    std::uint32_t count = 0;
    if (session.createMappingFromDevice(devicePath.c_str(), &elements, &count) == DfuSuccess) {
        mapping.session_ = &session;
        mapping.elements_ = elements;
        mapping.count_ = count;
    }
    return mapping;
}

DeviceMapping::DeviceMapping(DeviceMapping&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)),
      elements_(std::exchange(other.elements_, nullptr)),
      count_(std::exchange(other.count_, 0)) {}

DeviceMapping& DeviceMapping::operator=(DeviceMapping&& other) noexcept {
    if (this != &other) {
        reset();
        session_ = std::exchange(other.session_, nullptr);
        elements_ = std::exchange(other.elements_, nullptr);
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

void DeviceMapping::reset() {
    if (elements_ != nullptr) {
        session_->destroyMapping(&elements_);
        elements_ = nullptr;
        session_ = nullptr;
    }
    count_ = 0;
}

DeviceHold DeviceHold::take(dfuse::Session& session, const std::string& devicePath) {
    DeviceHold hold;
    if (session.holdDevice(devicePath.c_str()) == DfuSuccess) {
        hold.session_ = &session;
        hold.path_ = devicePath;
    }
    return hold;
}

DeviceHold::DeviceHold(DeviceHold&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)), path_(std::exchange(other.path_, {})) {}

DeviceHold& DeviceHold::operator=(DeviceHold&& other) noexcept {
    if (this != &other) {
        reset();
        session_ = std::exchange(other.session_, nullptr);
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

bool DeviceHold::answers() const {
    return !path_.empty() && session_->heldDeviceAnswers(path_.c_str());
}

void DeviceHold::reset() {
    if (!path_.empty()) {
        session_->releaseDevice(path_.c_str());
        path_.clear();
        session_ = nullptr;
    }
}

}  // namespace device
