// What a session owns, for the library's own calls: the handle tables, the
// mappings, the holds and the findings hand-over. Images and operations are
// defined where they are worked with; the tables hold them by shared
// pointer, which needs no more than their names here.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "dfuse/device_holds.h"
#include "dfuse/dfuse.h"
#include "dfuse/dfuse_image.h"
#include "dfuse/erase_findings.h"
#include "dfuse/handle_table.h"
#include "dfuse/usb_bus_choice.h"
#include "dfuse/usb_transport.h"

namespace dfuse {

struct ImageEntry;  // dfuse_files_api.cpp
class Operation;    // operations_api.cpp

// Every mapping handed out, so that destroying one the session never made,
// or one twice, fails instead of freeing foreign memory.
struct MappingTable {
    std::mutex mutex;
    std::map<const MappingElement*, std::unique_ptr<MappingElement[]>> owned;
};

struct SessionTables {
    // The USB bus the session's devices are on: a libusb context of its own,
    // or, when none, the process's current bus.
    std::shared_ptr<UsbBus> bus;
    std::shared_ptr<UsbBus> usbBus() const { return bus ? bus : currentUsbBus(); }

    HandleTable<const DfuseFile> files;
    HandleTable<ImageEntry> images;
    MappingTable mappings;
    DeviceHolds holds;
    FindingsHandOver findings;
    // Last, so that it goes first: the operations still running are stopped
    // and joined while the holds and the hand-over they work with remain.
    HandleTable<Operation> operations;
};

}  // namespace dfuse
