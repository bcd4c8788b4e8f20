// What the operating system learns about a USB device when it is plugged in:
// the device and configuration descriptors and the strings they name, read
// from the device with GET_DESCRIPTOR requests as the kernel's enumeration does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dfuse/little_endian.h"
#include "dfuse/usb_transport.h"

namespace tavik::vdev {

struct InterfaceSummary {
    std::uint8_t number = 0;
    std::uint8_t alternateSetting = 0;
    std::uint8_t endpointCount = 0;
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
    std::string name;  // the interface string, empty when it has none
};

struct DeviceDescriptors {
    std::vector<std::uint8_t> device;         // the 18-byte device descriptor
    std::vector<std::uint8_t> configuration;  // the whole first configuration
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
    std::string configurationName;
    std::vector<InterfaceSummary> interfaces;  // first alternate setting of each interface

    std::uint16_t word(std::size_t offset) const { return dfuse::readU16(device, offset); }
    std::uint16_t vendorId() const { return word(8); }
    std::uint16_t productId() const { return word(10); }
    std::uint16_t bcdDevice() const { return word(12); }
    std::uint16_t bcdUsb() const { return word(2); }
};

struct DescriptorsResult {
    DeviceDescriptors descriptors;
    std::string error;  // empty on success
};

DescriptorsResult readDeviceDescriptors(dfuse::UsbDevice& device);

}  // namespace tavik::vdev
