// Where detection learns which DFU interfaces are present: each one's path,
// the USB ids of its device, its interface protocol and the description the
// system gives its device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace device {

struct DfuInterfaceListing {
    std::string path;
    std::optional<std::string> description;  // none when it could not be found out
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t interfaceProtocol = 0;  // 2 in DFU mode, 1 for a run-time DFU interface
};

class DfuInterfaceSource {
public:
    virtual ~DfuInterfaceSource() = default;
    // Present interfaces of the DFU class, in a stable order; empty when
    // none are present or the list cannot be had.
    virtual std::vector<DfuInterfaceListing> presentDfuInterfaces() = 0;
};

}  // namespace device
