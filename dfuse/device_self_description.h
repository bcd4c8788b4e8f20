// What a DfuSe device tells anyone who asks, without its interface being
// claimed: its serial number and the interface strings of its DFU
// interface's alternate settings, which hold their memory layouts. Only
// standard GET_DESCRIPTOR requests go to the device, which answers them in
// whatever DFU state it is in and which move none, so that a device another
// program is updating is not disturbed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dfuse/dfu_descriptors.h"
#include "dfuse/usb_transport.h"

namespace dfuse {

struct DeviceSelfDescription {
    std::optional<std::string> serialNumber;      // none when the device names none
    std::vector<DfuAlternateSetting> alternates;  // in alternate-setting order
    std::string error;                            // plain words; empty when it was read
    UsbError usbError = UsbError::None;           // when opening or a transfer failed
};

// Opens the device whose DFU interface the path names, on the current bus,
// for the reading alone.
DeviceSelfDescription readDeviceSelfDescription(std::string_view path);

}  // namespace dfuse
