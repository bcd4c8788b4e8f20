// The real USB backend: devices found and opened through libusb-1.0.
#pragma once

#include <memory>

#include "dfuse/usb_transport.h"

namespace dfuse {

// Null when libusb cannot start (no USB support on the machine); the
// reason is in error.
struct LibusbBusResult {
    std::unique_ptr<UsbBus> bus;
    std::string error;
};

LibusbBusResult makeLibusbBus();

}  // namespace dfuse
