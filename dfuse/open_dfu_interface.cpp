// Opening a DFU interface by the path that detection reported for it.
#include "dfuse/open_dfu_interface.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "dfuse/usb_interface_path.h"

namespace dfuse {
namespace {

// The result points into present, so it is valid only as long as that vector lives unchanged; null
// means no entry has the path.
const UsbInterfaceInfo* findListed(const std::vector<UsbInterfaceInfo>& present,
                                   std::string_view path) {
    const auto found = std::ranges::find_if(
        present, [&](const UsbInterfaceInfo& info) { return sameInterfacePath(info.path, path); });
    return found == present.end() ? nullptr : &*found;
}

// Only errors that leave the cause open are worth listing the bus again. NoDevice already says the
// device is gone, so it gives false here and failedRequest passes it on with its words unchanged.
bool goneUnderRequest(UsbBus& bus, std::string_view path, UsbError error) {
    switch (error) {
        case UsbError::Stall:
        case UsbError::Timeout:
        case UsbError::Other:
            // The temporary list lasts until the end of this statement, long enough because the
            // pointer is only compared with null.
            return findListed(bus.listDfuInterfaces(), path) == nullptr;
        case UsbError::None:
        case UsbError::NoDevice:
        case UsbError::Access:
        case UsbError::Busy:
            break;
    }
    return false;
}

}  // namespace

OpenedInterface openDfuInterface(UsbBus& bus, std::string_view path) {
    // Kept in a local because found points into it and is still read after the open, for the
    // interface number.
    const std::vector<UsbInterfaceInfo> present = bus.listDfuInterfaces();
    const UsbInterfaceInfo* found = findListed(present, path);
    if (found == nullptr) {
        return {nullptr, 0, "the device is not attached", UsbError::NoDevice, 0};
    }
    OpenResult opened = bus.open(found->path);
    if (!opened.device) {
        return {nullptr, 0,
                std::string("the device could not be opened: ") + describe(opened.error),
                opened.error, 0};
    }
    return {
        std::move(opened.device), found->interfaceNumber, {}, UsbError::None, opened.attachment};
}

RequestFailure failedRequest(UsbBus& bus, std::string_view path, UsbError error,
                             std::string words) {
    if (goneUnderRequest(bus, path, error)) {
        return {UsbError::NoDevice, std::move(words) + "; the device is no longer attached"};
    }
    return {error, std::move(words)};
}

}  // namespace dfuse
