// Opening a DFU interface by the path that detection reported for it.
#include "dfuse/open_dfu_interface.h"

#include <algorithm>

#include "dfuse/usb_interface_path.h"

namespace dfuse {
namespace {

bool isListed(UsbBus& bus, std::string_view path) {
    return std::ranges::any_of(bus.listDfuInterfaces(), [&](const UsbInterfaceInfo& info) {
        return sameInterfacePath(info.path, path);
    });
}

}  // namespace

OpenedInterface openDfuInterface(UsbBus& bus, std::string_view path) {
    const std::vector<UsbInterfaceInfo> present = bus.listDfuInterfaces();
    const auto found = std::ranges::find_if(
        present, [&](const UsbInterfaceInfo& info) { return sameInterfacePath(info.path, path); });
    if (found == present.end()) {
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

bool goneUnderRequest(UsbBus& bus, std::string_view path, UsbError error) {
    switch (error) {
        case UsbError::Stall:
        case UsbError::Timeout:
        case UsbError::Other:
            return !isListed(bus, path);
        case UsbError::None:
        case UsbError::NoDevice:
        case UsbError::Access:
        case UsbError::Busy:
            break;
    }
    return false;
}

}  // namespace dfuse
