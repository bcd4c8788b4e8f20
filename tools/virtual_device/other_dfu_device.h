// Another vendor's DFU device to put on the bus beside ours: a plain DFU 1.1
// bootloader (not DfuSe) with open-hardware USB ids, so that a flasher can be
// shown to find its own device among others and never to touch this one.
#pragma once

#include "tools/virtual_device/virtual_dfu_device.h"

namespace virtual_dfu {

constexpr std::uint16_t kOtherVendorId = 0x1D50;
constexpr std::uint16_t kOtherProductId = 0x6089;

// Its options: the ids above, DFU version 1.1, one memory.
DeviceOptions otherDfuDeviceOptions();

}  // namespace virtual_dfu
