// Finds the DFU interface that a device path names and opens its device.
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
    std::string error;             // plain words, when device is null
    std::uint64_t attachment = 0;  // as OpenResult has it
};

OpenedInterface openDfuInterface(UsbBus& bus, std::string_view path);

}  // namespace dfuse
