// The USB descriptors of the virtual device, built from its options: device,
// the one configuration (interface 0 with an alternate setting per memory and
// the DFU functional descriptor) and the string descriptors.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace virtual_dfu {

struct DeviceOptions;

constexpr std::uint8_t kDescriptorDevice = 0x01;
constexpr std::uint8_t kDescriptorConfiguration = 0x02;
constexpr std::uint8_t kDescriptorString = 0x03;
constexpr std::uint8_t kDescriptorDfuFunctional = 0x21;
// String 0 is the language list, 1 to 3 the manufacturer, product and serial;
// the layout string of alternate setting n has index kFirstLayoutString + n.
constexpr std::uint8_t kFirstLayoutString = 4;

std::vector<std::uint8_t> buildDeviceDescriptor(const DeviceOptions& options);
std::vector<std::uint8_t> buildConfigurationDescriptor(const DeviceOptions& options);
std::vector<std::uint8_t> buildDfuFunctionalDescriptor(const DeviceOptions& options);
// Nothing for an index the device does not have.
std::optional<std::vector<std::uint8_t>> buildStringDescriptor(const DeviceOptions& options,
                                                               std::uint8_t index);

}  // namespace virtual_dfu
