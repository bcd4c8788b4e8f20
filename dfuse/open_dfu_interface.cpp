// Opening a DFU interface by the path that detection reported for it.
#include "dfuse/open_dfu_interface.h"

#include <algorithm>

#include "dfuse/usb_interface_path.h"

namespace dfuse {

OpenedInterface openDfuInterface(UsbBus& bus, std::string_view path) {
    const std::vector<UsbInterfaceInfo> present = bus.listDfuInterfaces();
    const auto found = std::ranges::find_if(
        present, [&](const UsbInterfaceInfo& info) { return sameInterfacePath(info.path, path); });
    if (found == present.end()) {
        return {nullptr, 0, "no DFU interface " + std::string(path) + " is present", 0};
    }
    OpenResult opened = bus.open(found->path);
    if (!opened.device) {
        return {nullptr, 0, found->path + " could not be opened: " + describe(opened.error), 0};
    }
    return {std::move(opened.device), found->interfaceNumber, {}, opened.attachment};
}

}  // namespace dfuse
