// Where detection learns which DFU interfaces are present: each one's path,
// the USB ids of its device, its interface protocol and the description the
// system gives its device; and which of them is the device this program
// updates, in DFU mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update/dfu_mode_device.h"

namespace device {

struct DfuInterfaceListing {
    std::string path;
    std::optional<std::string> description;  // none when it could not be found out
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t interfaceProtocol = 0;  // 2 in DFU mode, 1 for a run-time DFU interface
};

// The device's own ids with the interface protocol of DFU mode (1 would be a
// run-time interface); the description is not looked at.
inline bool isDeviceInDfuMode(const DfuInterfaceListing& listing) {
    namespace ours = update::dfuModeDevice;
    return listing.vendorId == ours::vendorId && listing.productId == ours::productId &&
           listing.interfaceProtocol == ours::dfuModeProtocol;
}

class DfuInterfaceSource {
public:
    virtual ~DfuInterfaceSource() = default;
    // Present interfaces of the DFU class, in a stable order; empty when
    // none are present or the list cannot be had.
    virtual std::vector<DfuInterfaceListing> presentDfuInterfaces() = 0;
};

}  // namespace device
