// The name a DFU interface goes by between detection and the DfuSe calls:
// built from where the device is plugged in, so that it names one interface
// among those present, reads the same after upper-casing and stays far
// below the 260 bytes that the operation record holds.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace dfuse {

// "USB-BUS1-PORT1.4-IF0" for interface 0 of the device on port 4 of the hub
// on port 1 of bus 1. A device with no port chain (a root hub) gets
// "PORT0".
std::string usbInterfacePath(std::uint8_t busNumber, std::span<const std::uint8_t> portChain,
                             std::uint8_t interfaceNumber);

// Whether two paths name the same interface; callers may have upper-cased
// theirs, so letter case does not count.
bool sameInterfacePath(std::string_view a, std::string_view b);

}  // namespace dfuse
