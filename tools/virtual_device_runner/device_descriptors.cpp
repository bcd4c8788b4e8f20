// Reads the descriptors with standard GET_DESCRIPTOR requests, in the order
// the kernel's enumeration uses: device, configuration header, the whole
// configuration, then the strings in the first supported language.
#include "tools/virtual_device_runner/device_descriptors.h"

#include <chrono>

namespace tavik::vdev {
namespace {

constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint8_t kDeviceType = 1;
constexpr std::uint8_t kConfigurationType = 2;
constexpr std::uint8_t kStringType = 3;
constexpr std::uint8_t kInterfaceType = 4;
constexpr auto kTimeout = std::chrono::milliseconds(1000);

struct Fetch {
    std::vector<std::uint8_t> bytes;
    std::string error;
};

Fetch fetch(dfuse::UsbDevice& device, std::uint8_t type, std::uint8_t index, std::uint16_t language,
            std::size_t length) {
    Fetch result;
    result.bytes.resize(length);
    dfuse::ControlSetup setup{dfuse::kRequestDirectionIn, kGetDescriptor,
                              static_cast<std::uint16_t>(type << 8 | index), language};
    auto transfer = device.controlTransfer(setup, result.bytes, kTimeout);
    if (!transfer.ok()) {
        result.error = std::string("descriptor ") + std::to_string(type) + "/" +
                       std::to_string(index) + ": " + dfuse::describe(transfer.error);
        return result;
    }
    result.bytes.resize(transfer.transferred);
    return result;
}

// UTF-16LE string descriptor to UTF-8; the devices we present use ASCII, but
// anything in the basic plane is carried over faithfully.
std::string decodeString(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    std::size_t end = bytes.empty() ? 0 : std::min<std::size_t>(bytes[0], bytes.size());
    for (std::size_t i = 2; i + 1 < end; i += 2) {
        unsigned unit = bytes[i] | bytes[i + 1] << 8;
        if (unit < 0x80) {
            text += static_cast<char>(unit);
        } else if (unit < 0x800) {
            text += static_cast<char>(0xC0 | unit >> 6);
            text += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | unit >> 12);
            text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return text;
}

}  // namespace

DescriptorsResult readDeviceDescriptors(dfuse::UsbDevice& device) {
    DescriptorsResult result;
    DeviceDescriptors& out = result.descriptors;

    auto deviceFetch = fetch(device, kDeviceType, 0, 0, 18);
    if (!deviceFetch.error.empty() || deviceFetch.bytes.size() != 18 ||
        deviceFetch.bytes[1] != kDeviceType) {
        result.error =
            deviceFetch.error.empty() ? "malformed device descriptor" : deviceFetch.error;
        return result;
    }
    out.device = deviceFetch.bytes;

    auto header = fetch(device, kConfigurationType, 0, 0, 9);
    if (!header.error.empty() || header.bytes.size() != 9) {
        result.error = header.error.empty() ? "malformed configuration descriptor" : header.error;
        return result;
    }
    std::size_t totalLength = header.bytes[2] | header.bytes[3] << 8;
    auto whole = fetch(device, kConfigurationType, 0, 0, totalLength);
    if (!whole.error.empty() || whole.bytes.size() != totalLength) {
        result.error = whole.error.empty() ? "short configuration descriptor" : whole.error;
        return result;
    }
    out.configuration = whole.bytes;

    std::uint16_t language = 0;
    auto languages = fetch(device, kStringType, 0, 0, 255);
    if (languages.error.empty() && languages.bytes.size() >= 4) {
        language = static_cast<std::uint16_t>(languages.bytes[2] | languages.bytes[3] << 8);
    }
    auto text = [&](std::uint8_t index) -> std::string {
        if (index == 0 || language == 0) {
            return {};
        }
        auto bytes = fetch(device, kStringType, index, language, 255);
        return bytes.error.empty() ? decodeString(bytes.bytes) : std::string();
    };
    out.manufacturer = text(out.device[14]);
    out.product = text(out.device[15]);
    out.serialNumber = text(out.device[16]);
    out.configurationName = text(out.configuration[6]);

    for (std::size_t at = 0; at + 2 <= out.configuration.size() && out.configuration[at] >= 2;
         at += out.configuration[at]) {
        const std::uint8_t* d = &out.configuration[at];
        if (d[1] != kInterfaceType || d[0] < 9 || at + 9 > out.configuration.size() || d[3] != 0) {
            continue;
        }
        out.interfaces.push_back({d[2], d[3], d[4], d[5], d[6], d[7], text(d[8])});
    }
    return result;
}

}  // namespace tavik::vdev
