// What a device in DFU mode tells of itself beyond its listing, read without
// claiming it: its serial number and, per alternate setting, its memory as
// the layout string describes it, laid out for a person to read: the name,
// and each run of equal sectors with its start, size and whether it can be
// read, erased and written. A device that another program is updating is
// asked only what any device answers at any time, and is not disturbed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace device {

// count sectors of size bytes each, back to back from address.
struct SectorRun {
    std::uint32_t address = 0;
    std::uint32_t count = 0;
    std::uint32_t size = 0;
    bool readable = false;
    bool erasable = false;
    bool writable = false;
    bool operator==(const SectorRun&) const = default;
};

struct MemoryDescription {
    int alternateSetting = 0;
    std::string layout;  // the interface string as the device reports it
    std::string name;
    std::vector<SectorRun> sectors;  // empty when the layout cannot be read
};

struct DfuDeviceDetails {
    std::optional<std::string> serialNumber;  // none when the device names none
    std::vector<MemoryDescription> memories;  // in alternate-setting order
    // Why nothing could be read ("the device could not be opened: access
    // denied"); empty when it was read.
    std::string problem;
};

// Opens the device at the USB path briefly, for the reading alone.
DfuDeviceDetails readDfuDeviceDetails(const std::string& path);

// The memory that the layout string describes.
MemoryDescription describeMemory(int alternateSetting, std::string_view layout);

}  // namespace device
