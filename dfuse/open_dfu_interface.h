// Finds the DFU interface that a device path names and opens its device, and
// tells a device that went away from one that failed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dfuse/usb_transport.h"

namespace dfuse {

struct OpenedInterface {
    std::unique_ptr<UsbDevice> device;  // null on failure
    std::uint8_t interfaceNumber = 0;
    std::string error;                   // plain words, when device is null
    UsbError usbError = UsbError::None;  // NoDevice when the path names no present interface
    std::uint64_t attachment = 0;        // as OpenResult has it
};

OpenedInterface openDfuInterface(UsbBus& bus, std::string_view path);

// Whether a request to the device that failed with this error failed because
// the device went away: the error does not say why by itself (a timeout, a
// refused or failed transfer) and a fresh look no longer finds the device.
bool goneUnderRequest(UsbBus& bus, std::string_view path, UsbError error);

}  // namespace dfuse
