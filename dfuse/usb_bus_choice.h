// The one USB bus that the DfuSe calls of this process work on: libusb
// unless a test has put the in-process virtual device's bus in its place.
#pragma once

#include <memory>

#include "dfuse/usb_transport.h"

namespace dfuse {

// Null when the default bus cannot start (a machine without USB support).
std::shared_ptr<UsbBus> currentUsbBus();

// Replaces the bus for every later call; null goes back to libusb.
// Operations already running keep the bus they started on.
void useUsbBus(std::shared_ptr<UsbBus> bus);

}  // namespace dfuse
