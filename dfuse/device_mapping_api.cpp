// A session's device mappings (STDFUPRT_CreateMappingFromDevice and
// _DestroyMapping): one mapping element per alternate setting of the
// device's DFU interface, made from the memory layout in its interface
// string and the interface's transfer size. The session keeps every mapping
// it handed out, so that destroying one it never made, or one twice, fails
// instead of freeing foreign memory. A failing call keeps its cause, naming
// the device, as the thread's last failure.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "dfuse/dfu_descriptors.h"
#include "dfuse/dfuse.h"
#include "dfuse/failure_code.h"
#include "dfuse/last_failure.h"
#include "dfuse/memory_layout.h"
#include "dfuse/open_dfu_interface.h"
#include "dfuse/session.h"
#include "dfuse/session_tables.h"
#include "dfuse/usb_bus_choice.h"

namespace dfuse {
namespace {

struct ElementsResult {
    std::vector<MappingElement> elements;
    std::string error;
    UsbError usbError = UsbError::None;
};

ElementsResult readMapping(std::string_view path, const SessionTables& tables) {
    const DeviceHolds& holds = tables.holds;
    const std::shared_ptr<UsbBus> bus = tables.usbBus();
    if (!bus) {
        return {{}, "USB is not available", UsbError::Other};
    }
    // A device held for a run is read through the hold's claim, so that it
    // is opened once; any other is opened for the reading alone.
    const std::shared_ptr<ClaimedInterface> held = holds.find(path);
    OpenedInterface opened;
    if (!held) {
        opened = openDfuInterface(*bus, path);
        if (!opened.device) {
            return {{}, opened.error, opened.usbError};
        }
    }
    const DescriptionResult read =
        held ? readDfuInterfaceDescription(held->device(), held->interfaceNumber())
             : readDfuInterfaceDescription(*opened.device, opened.interfaceNumber);
    if (!read.ok()) {
        RequestFailure failure =
            failedRequest(held ? held->bus() : *bus, path, read.usbError, read.error);
        return {{}, std::move(failure.words), failure.usbError};
    }
    const DfuInterfaceDescription& description = read.description;
    // Element n is alternate setting n; a gap in the numbering gets an
    // element without sectors, so that nothing can be flashed through it.
    const std::size_t count = description.alternates.back().alternateSetting + 1u;
    std::vector<MappingElement> elements;
    for (std::size_t alternate = 0; alternate < count; ++alternate) {
        const auto found = std::ranges::find(description.alternates, alternate,
                                             &DfuAlternateSetting::alternateSetting);
        const std::string_view layout =
            found == description.alternates.end() ? std::string_view{} : found->name;
        elements.push_back(parseMemoryLayout(static_cast<std::uint8_t>(alternate), layout,
                                             description.transferSize));
    }
    return {std::move(elements), {}, UsbError::None};
}

}  // namespace

DfuCode Session::createMappingFromDevice(const char* devicePath, MappingElement** mapping,
                                         std::uint32_t* elementCount) {
    if (devicePath == nullptr || mapping == nullptr || elementCount == nullptr) {
        setLastFailure({FailureArea::Call, UsbError::None,
                        "mapping a device: no device path, mapping or count was given"});
        return kFailure;
    }
    const ElementsResult read = readMapping(devicePath, *tables_);
    if (!read.error.empty()) {
        setLastFailure({FailureArea::Device, read.usbError,
                        "mapping the device " + std::string(devicePath) + ": " + read.error});
        return kFailure;
    }
    auto owned = std::make_unique<MappingElement[]>(read.elements.size());
    std::ranges::copy(read.elements, owned.get());
    MappingTable& table = tables_->mappings;
    const std::lock_guard lock(table.mutex);
    *mapping = owned.get();
    *elementCount = static_cast<std::uint32_t>(read.elements.size());
    table.owned.emplace(owned.get(), std::move(owned));
    return DfuSuccess;
}

DfuCode Session::destroyMapping(MappingElement** mapping) {
    if (mapping == nullptr) {
        setLastFailure({FailureArea::Call, UsbError::None, "destroying a mapping: none was given"});
        return kFailure;
    }
    std::unique_ptr<MappingElement[]> released;  // freed after the lock
    MappingTable& table = tables_->mappings;
    const std::lock_guard lock(table.mutex);
    const auto found = table.owned.find(*mapping);
    if (found == table.owned.end()) {
        setLastFailure({FailureArea::Call, UsbError::None,
                        "destroying a mapping: it was never made here, or is already destroyed"});
        return kFailure;
    }
    released = std::move(found->second);
    table.owned.erase(found);
    *mapping = nullptr;
    return DfuSuccess;
}

}  // namespace dfuse
