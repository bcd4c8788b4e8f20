// Building and comparing the names of DFU interfaces.
#include "dfuse/usb_interface_path.h"

#include <algorithm>
#include <cctype>

namespace dfuse {

// Bus 1, ports 2 and 4, interface 0 give "USB-BUS1-PORT2.4-IF0". An empty chain is written as port
// 0.
std::string usbInterfacePath(std::uint8_t busNumber, std::span<const std::uint8_t> portChain,
                             std::uint8_t interfaceNumber) {
    std::string path = "USB-BUS" + std::to_string(busNumber) + "-PORT";
    if (portChain.empty()) {
        path += '0';
    }
    for (std::size_t i = 0; i < portChain.size(); ++i) {
        if (i > 0) {
            path += '.';
        }
        path += std::to_string(portChain[i]);
    }
    path += "-IF" + std::to_string(interfaceNumber);
    return path;
}

bool sameInterfacePath(std::string_view a, std::string_view b) {
    // Letter case is ignored, and paths of different length never match. The parameters are
    // unsigned char because std::toupper is undefined for negative values.
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::toupper(x) == std::toupper(y); });
}

}  // namespace dfuse
