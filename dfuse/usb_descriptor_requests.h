// Standard GET_DESCRIPTOR requests on endpoint 0: the raw request, the first
// string language, a string as UTF-8, and the whole first configuration.
// Errors come back in plain words, with the USB error when a transfer failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dfuse/usb_transport.h"

namespace dfuse {

constexpr std::uint8_t kDeviceDescriptorType = 1;
constexpr std::uint8_t kConfigurationDescriptorType = 2;
constexpr std::uint8_t kStringDescriptorType = 3;
constexpr std::uint8_t kInterfaceDescriptorType = 4;

struct DescriptorRead {
    std::vector<std::uint8_t> bytes;  // as many as the device sent
    std::string error;
    UsbError usbError = UsbError::None;  // when a transfer failed
};

DescriptorRead getDescriptor(UsbDevice& device, std::uint8_t type, std::uint8_t index,
                             std::uint16_t language, std::size_t length);

struct LanguageRead {
    std::uint16_t language = 0;
    std::string error;
    UsbError usbError = UsbError::None;  // when a transfer failed
};

LanguageRead readFirstLanguage(UsbDevice& device);

struct StringRead {
    std::string text;  // UTF-8; characters outside the basic plane become '?'
    std::string error;
    UsbError usbError = UsbError::None;  // when a transfer failed
};

StringRead readStringDescriptor(UsbDevice& device, std::uint8_t index, std::uint16_t language);

// The header first, for the total length, then all of it.
DescriptorRead readConfiguration(UsbDevice& device);

}  // namespace dfuse
