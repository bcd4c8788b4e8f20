// Move-only owners of the DfuSe library's handles: an open file, an image and
// a device mapping. Each frees its handle exactly once, when it is reset or
// goes away; handing a handle on is a move, so no flag has to say whether
// someone else already freed it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dfuse/dfuse.h"

namespace device {

class DfuImage {
public:
    DfuImage() = default;
    // Takes over an image handle the library gave out.
    explicit DfuImage(DfuImageHandle handle) : handle_(handle) {}
    ~DfuImage() { reset(); }
    DfuImage(DfuImage&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
    DfuImage& operator=(DfuImage&& other) noexcept;
    DfuImage(const DfuImage&) = delete;
    DfuImage& operator=(const DfuImage&) = delete;

    explicit operator bool() const { return handle_ != 0; }
    DfuImageHandle get() const { return handle_; }

    // None when the library cannot say.
    std::optional<std::uint8_t> alternateSetting() const;
    // An independent copy; empty when none could be made.
    DfuImage duplicate() const;
    // Prepares the image for the operation on the memory the element describes.
    void filterFor(const MappingElement& element, std::uint32_t operation,
                   std::uint32_t filterOption) const;

    // Destroys the image now.
    void reset();

private:
    DfuImageHandle handle_ = 0;
};

class DfuFile {
public:
    // The file opened, or an empty owner when it does not open as a DfuSe file.
    static DfuFile open(const std::string& path);

    DfuFile() = default;
    ~DfuFile() { close(); }
    DfuFile(DfuFile&& other) noexcept;
    DfuFile& operator=(DfuFile&& other) noexcept;
    DfuFile(const DfuFile&) = delete;
    DfuFile& operator=(const DfuFile&) = delete;

    explicit operator bool() const { return handle_ != 0; }
    std::uint8_t imageCount() const { return imageCount_; }
    // Image index of the file; empty when it cannot be read.
    DfuImage readImage(std::uint32_t index) const;

    // Closes the file now; images read from it stay valid.
    void close();

private:
    DfuFileHandle handle_ = 0;
    std::uint8_t imageCount_ = 0;
};

class DeviceMapping {
public:
    // The mapping of the device the path names; empty when none could be made.
    static DeviceMapping create(const std::string& devicePath);

    DeviceMapping() = default;
    ~DeviceMapping() { reset(); }
    DeviceMapping(DeviceMapping&& other) noexcept;
    DeviceMapping& operator=(DeviceMapping&& other) noexcept;
    DeviceMapping(const DeviceMapping&) = delete;
    DeviceMapping& operator=(const DeviceMapping&) = delete;

    explicit operator bool() const { return elements_ != nullptr; }
    // Element count as the library reports it: one per alternate setting.
    std::uint32_t count() const { return count_; }
    // Element n describes alternate setting n; n must be below count().
    const MappingElement& element(std::uint32_t index) const { return elements_[index]; }

    // Destroys the mapping now.
    void reset();

private:
    MappingElement* elements_ = nullptr;
    std::uint32_t count_ = 0;
};

}  // namespace device
