// The human name of a USB device from its vendor and product ids: what the
// system's USB ID database says, else our built-in entry for the DFU mode of
// STM32 microcontrollers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace device {

class UsbDeviceNames {
public:
    UsbDeviceNames();
    ~UsbDeviceNames();
    UsbDeviceNames(const UsbDeviceNames&) = delete;
    UsbDeviceNames& operator=(const UsbDeviceNames&) = delete;

    // None when neither the database nor the built-in entry knows it.
    std::optional<std::string> nameOf(std::uint16_t vendorId, std::uint16_t productId);

private:
    struct Database;
    std::unique_ptr<Database> database_;  // null on a machine without one
};

// The built-in entry alone.
std::optional<std::string> builtInNameOf(std::uint16_t vendorId, std::uint16_t productId);

}  // namespace device
