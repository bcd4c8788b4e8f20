// The DfuSe calls behind the handle owners. The results of destroying,
// duplicating, filtering and closing are not acted on: there is nothing a
// caller could do about them.
#include "device/dfuse_handles.h"

#include <utility>

namespace device {

// Turns the library's result codes and output arguments into owners that either hold something or
// are empty, with handle 0 or a null element pointer as the empty state. Creating calls fill an
// owner only on success, so callers test the owner instead of a code. A move empties its source,
// and move assignment first frees what the target held; the self-check keeps it from freeing the
// very handle it is about to take.
DfuImage& DfuImage::operator=(DfuImage&& other) noexcept {
    if (this != &other) {
        reset();
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

// A failed call gives none rather than 0, because 0 is itself a setting an image can have.
std::optional<std::uint8_t> DfuImage::alternateSetting() const {
    std::uint8_t alternate = 0;
    if (STDFUFILES_GetImageAlternate(handle_, &alternate) != DfuSuccess) {
        return std::nullopt;
    }
    return alternate;
}

DfuImage DfuImage::duplicate() const {
    // Starts at 0, so if the call stores no handle the result is an empty owner.
    DfuImageHandle copy = 0;
    STDFUFILES_DuplicateImage(handle_, &copy);
    return DfuImage(copy);
}

void DfuImage::filterFor(const MappingElement& element, std::uint32_t operation,
                         std::uint32_t filterOption) const {
    STDFUFILES_FilterImageForOperation(handle_, &element, operation, filterOption);
}

void DfuImage::reset() {
    if (handle_ != 0) {
        STDFUFILES_DestroyImage(&handle_);
        // Cleared so that a second reset, or the destructor after a reset, finds nothing to
        // destroy.
        handle_ = 0;
    }
}

DfuFile DfuFile::open(const std::string& path) {
    DfuFile file;
    DfuFileHandle handle = 0;
    std::uint8_t imageCount = 0;
    if (STDFUFILES_OpenExistingDFUFile(path.c_str(), &handle, nullptr, nullptr, nullptr,
                                       &imageCount) == DfuSuccess) {
        file.handle_ = handle;
        file.imageCount_ = imageCount;
    }
    return file;
}

DfuFile::DfuFile(DfuFile&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)), imageCount_(other.imageCount_) {}

DfuFile& DfuFile::operator=(DfuFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, 0);
        imageCount_ = other.imageCount_;
    }
    return *this;
}

// An empty result covers only this index: the search in STUAPI skips it and goes on to the next
// image.
DfuImage DfuFile::readImage(std::uint32_t index) const {
    DfuImageHandle image = 0;
    if (STDFUFILES_ReadImageFromDFUFile(handle_, index, &image) != DfuSuccess) {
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
        // Pointer and count are set together, so a failed creation leaves a null pointer with
        // count 0.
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
    // The count must fall with the pointer: element() does no range check, and STUAPI compares its
    // index with count() before calling it. With count 0, every index is refused.
    count_ = 0;
}

}  // namespace device
