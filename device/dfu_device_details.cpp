// The device's own strings, through the DfuSe library, and the layouts read
// as its mapping reads them.
#include "device/dfu_device_details.h"

#include "dfuse/device_self_description.h"
#include "dfuse/mapping_element_contents.h"
#include "dfuse/memory_layout.h"

namespace device {

MemoryDescription describeMemory(int alternateSetting, std::string_view layout) {
    MemoryDescription memory;
    memory.alternateSetting = alternateSetting;
    memory.layout = std::string(layout.substr(0, layout.find('\0')));
    const dfuse::MappingElementContents contents = dfuse::contentsOf(
        dfuse::parseMemoryLayout(static_cast<std::uint8_t>(alternateSetting), layout, 0));
    memory.name = std::string(contents.nameView());
    for (const dfuse::SectorGroup& group : contents.sectorGroups()) {
        memory.sectors.push_back({group.address, group.count, group.size,
                                  (group.access & dfuse::SectorReadable) != 0,
                                  (group.access & dfuse::SectorErasable) != 0,
                                  (group.access & dfuse::SectorWriteable) != 0});
    }
    return memory;
}

DfuDeviceDetails readDfuDeviceDetails(const std::string& path) {
    const dfuse::DeviceSelfDescription read = dfuse::readDeviceSelfDescription(path);
    DfuDeviceDetails details;
    if (!read.error.empty()) {
        details.problem = read.error;
        return details;
    }
    details.serialNumber = read.serialNumber;
    for (const dfuse::DfuAlternateSetting& alternate : read.alternates) {
        details.memories.push_back(describeMemory(alternate.alternateSetting, alternate.name));
    }
    return details;
}

}  // namespace device
