// Move-only owners of the DfuSe library's handles: an open file, an image, a
// device mapping and the hold on a device for a run, each in the session it
// was made in. Each frees its handle exactly once, in that session, when it
// is reset or goes away; handing a handle on is a move, so no flag has to
// say whether someone else already freed it. The session outlives them.
#pragma once

#include <cstdint>
#include <string>

#include "dfuse/dfuse.h"
#include "dfuse/session.h"

namespace device {

class DfuImage {
public:
    DfuImage() = default;
    // Takes over an image handle the session gave out.
    DfuImage(dfuse::Session& session, DfuImageHandle handle)
        : session_(&session), handle_(handle) {}
    ~DfuImage() { reset(); }
    DfuImage(DfuImage&& other) noexcept;
    DfuImage& operator=(DfuImage&& other) noexcept;
    DfuImage(const DfuImage&) = delete;
    DfuImage& operator=(const DfuImage&) = delete;

    explicit operator bool() const { return handle_ != 0; }
    DfuImageHandle get() const { return handle_; }

    // An independent copy; empty when none could be made.
    DfuImage duplicate() const;
    // Prepares the image for the operation on the memory the element
    // describes; false when the image does not fit that memory.
    bool filterFor(const MappingElement& element, std::uint32_t operation,
                   std::uint32_t filterOption) const;

    // Destroys the image now.
    void reset();

private:
    dfuse::Session* session_ = nullptr;  // set while there is a handle
    DfuImageHandle handle_ = 0;
};

class DfuFile {
public:
    // The file opened, or an empty owner when it does not open as a DfuSe file.
    static DfuFile open(dfuse::Session& session, const std::string& path);

    DfuFile() = default;
    ~DfuFile() { close(); }
    DfuFile(DfuFile&& other) noexcept;
    DfuFile& operator=(DfuFile&& other) noexcept;
    DfuFile(const DfuFile&) = delete;
    DfuFile& operator=(const DfuFile&) = delete;

    explicit operator bool() const { return handle_ != 0; }
    // Everything the file holds for the alternate setting, joined into one
    // image (see Session::readAlternateImage); empty when the file holds no
    // usable data for it.
    DfuImage imageFor(std::uint8_t alternateSetting) const;

    // Closes the file now; images read from it stay valid.
    void close();

private:
    dfuse::Session* session_ = nullptr;  // set while there is a handle
    DfuFileHandle handle_ = 0;
};

class DeviceMapping {
public:
    // The mapping of the device the path names; empty when none could be made.
    static DeviceMapping create(dfuse::Session& session, const std::string& devicePath);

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
    dfuse::Session* session_ = nullptr;  // set while there are elements
    MappingElement* elements_ = nullptr;
    std::uint32_t count_ = 0;
};

// The DFU interface of a device held for a run (see Session::holdDevice).
class DeviceHold {
public:
    // The device the path names held, or an empty owner when it could not be.
    static DeviceHold take(dfuse::Session& session, const std::string& devicePath);

    DeviceHold() = default;
    ~DeviceHold() { reset(); }
    DeviceHold(DeviceHold&& other) noexcept;
    DeviceHold& operator=(DeviceHold&& other) noexcept;
    DeviceHold(const DeviceHold&) = delete;
    DeviceHold& operator=(const DeviceHold&) = delete;

    explicit operator bool() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // Whether the held device still answers; not once it has gone away.
    bool answers() const;

    // Lets go of the device now.
    void reset();

private:
    dfuse::Session* session_ = nullptr;  // set while something is held
    std::string path_;                   // empty when nothing is held
};

}  // namespace device
