// Reads the descriptors with standard GET_DESCRIPTOR requests, in the order
// the kernel's enumeration uses: device, configuration header, the whole
// configuration, then the strings in the first supported language.
#include "tools/virtual_device_runner/device_descriptors.h"

#include "dfuse/usb_descriptor_requests.h"

namespace tavik::vdev {
namespace {

// The fixed size that USB gives the device descriptor.
constexpr std::size_t kDeviceDescriptorSize = 18;
constexpr std::size_t kConfigurationHeaderSize = 9;

}  // namespace

// A failed read of the device or configuration descriptor ends in an error. Missing strings just
// leave their names empty.
DescriptorsResult readDeviceDescriptors(dfuse::UsbDevice& device) {
    DescriptorsResult result;
    DeviceDescriptors& out = result.descriptors;

    auto deviceRead =
        dfuse::getDescriptor(device, dfuse::kDeviceDescriptorType, 0, 0, kDeviceDescriptorSize);
    // Insisting on exactly 18 bytes keeps the fixed offsets used below and in DeviceDescriptors
    // within range.
    if (!deviceRead.error.empty() || deviceRead.bytes.size() != kDeviceDescriptorSize ||
        deviceRead.bytes[1] != dfuse::kDeviceDescriptorType) {
        result.error = deviceRead.error.empty() ? "malformed device descriptor" : deviceRead.error;
        return result;
    }
    out.device = deviceRead.bytes;

    auto configuration = dfuse::readConfiguration(device);
    if (!configuration.error.empty()) {
        result.error = configuration.error;
        return result;
    }
    const auto& whole = configuration.bytes;
    // Bytes 2 and 3 hold the total length, which must match what arrived. The size is tested first
    // so that those bytes exist.
    if (whole.size() < kConfigurationHeaderSize || whole.size() != dfuse::readU16(whole, 2)) {
        result.error = "short configuration descriptor";
        return result;
    }
    out.configuration = whole;

    // Without a language the device has no strings, which is no error.
    const dfuse::LanguageRead languages = dfuse::readFirstLanguage(device);
    const std::uint16_t language = languages.error.empty() ? languages.language : 0;
    // Index 0 is how a descriptor says that it has no such string.
    auto text = [&](std::uint8_t index) -> std::string {
        if (index == 0 || language == 0) {
            return {};
        }
        return dfuse::readStringDescriptor(device, index, language).text;
    };
    out.manufacturer = text(out.device[14]);
    out.product = text(out.device[15]);
    out.serialNumber = text(out.device[16]);
    out.configurationName = text(out.configuration[6]);

    // Each descriptor starts with its length and type, so adding the length leads to the next:
    // from the 9-byte header at 0 to offset 9. A length below 2 ends the walk, as a zero would
    // never advance it.
    for (std::size_t at = 0; at + 2 <= out.configuration.size() && out.configuration[at] >= 2;
         at += out.configuration[at]) {
        const std::uint8_t* d = &out.configuration[at];
        // The length checks make d[8] readable, and alternate settings other than 0 are skipped.
        if (d[1] != dfuse::kInterfaceDescriptorType || d[0] < 9 ||
            at + 9 > out.configuration.size() || d[3] != 0) {
            continue;
        }
        out.interfaces.push_back({d[2], d[3], d[4], d[5], d[6], d[7], text(d[8])});
    }
    return result;
}

}  // namespace tavik::vdev
