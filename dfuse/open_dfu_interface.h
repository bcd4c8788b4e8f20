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

// A request to the device that failed with error, as words describe it.
// Where the error does not say why by itself (a timeout, a refused or failed
// transfer) and a fresh look no longer finds the device, the device went
// away: the failure is then NoDevice, and its words say so.
struct RequestFailure {
    UsbError usbError = UsbError::None;
    std::string words;
};

RequestFailure failedRequest(UsbBus& bus, std::string_view path, UsbError error, std::string words);

}  // namespace dfuse
