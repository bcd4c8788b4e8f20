// What a DfuSe device says of its DFU interface through GET_DESCRIPTOR: the
// transfer size of its DFU functional descriptor, and per alternate setting
// the interface string that holds the memory layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dfuse/usb_transport.h"

namespace dfuse {

struct DfuAlternateSetting {
    std::uint8_t alternateSetting = 0;
    std::string name;  // the interface string; empty when the device gives none
};

struct DfuInterfaceDescription {
    std::uint16_t transferSize = 0;
    std::vector<DfuAlternateSetting> alternates;  // in alternate-setting order
};

struct DescriptionResult {
    DfuInterfaceDescription description;
    std::string error;                   // plain words; empty on success
    UsbError usbError = UsbError::None;  // when a transfer failed

    bool ok() const { return error.empty(); }
};

DescriptionResult readDfuInterfaceDescription(UsbDevice& device, std::uint8_t interfaceNumber);

}  // namespace dfuse
