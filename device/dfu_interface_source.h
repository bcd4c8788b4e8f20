// Where detection learns which DFU interfaces are present: each one's path
// and the description the system gives its device.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace device {

struct DfuInterfaceListing {
    std::string path;
    std::optional<std::string> description;  // none when it could not be found out
};

class DfuInterfaceSource {
public:
    virtual ~DfuInterfaceSource() = default;
    // Present interfaces of the DFU class, in a stable order; empty when
    // none are present or the list cannot be had.
    virtual std::vector<DfuInterfaceListing> presentDfuInterfaces() = 0;
};

}  // namespace device
