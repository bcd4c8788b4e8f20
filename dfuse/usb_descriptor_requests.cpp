// Standard requests: type standard, recipient device, direction in.
#include "dfuse/usb_descriptor_requests.h"

#include <algorithm>
#include <span>

#include "dfuse/dfu_requests.h"
#include "dfuse/little_endian.h"

namespace dfuse {
namespace {

constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::size_t kConfigurationHeaderSize = 9;
// A descriptor's length field is one byte, so no string can be longer.
constexpr std::size_t kLongestDescriptor = 255;

// UTF-16LE from a string descriptor, as UTF-8.
std::string utf8FromUtf16(std::span<const std::uint8_t> units) {
    std::string text;
    // Takes two bytes at a time; an odd last byte is left out.
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
        const unsigned unit = readU16(units, i);
        if (unit < 0x80) {
            text += static_cast<char>(unit);
        } else if (unit < 0x800) {
            // Two bytes, five bits then six: 0xE9 becomes 0xC3 0xA9.
            text += static_cast<char>(0xC0 | unit >> 6);
            text += static_cast<char>(0x80 | (unit & 0x3F));
        } else if (unit >= 0xD800 && unit < 0xE000) {
            text += '?';  // no memory layout needs characters outside the BMP
        } else {
            // Three bytes, four bits then six and six: 0x20AC becomes 0xE2 0x82 0xAC.
            text += static_cast<char>(0xE0 | unit >> 12);
            text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return text;
}

}  // namespace

DescriptorRead getDescriptor(UsbDevice& device, std::uint8_t type, std::uint8_t index,
                             std::uint16_t language, std::size_t length) {
    ControlSetup setup;
    setup.requestType = kRequestDirectionIn;
    setup.request = kGetDescriptor;
    // The type goes in the high byte and the index in the low one: string 2 is 0x0302.
    setup.value = static_cast<std::uint16_t>(type << 8 | index);
    setup.index = language;
    std::vector<std::uint8_t> bytes(length);
    const TransferResult result =
        device.controlTransfer(setup, bytes, DfuRequests::kTransferTimeout);
    if (!result.ok()) {
        return {{}, describe(result.error), result.error};
    }
    // A device may send less than was asked for; the buffer is cut so that its size tells callers
    // how much is real.
    bytes.resize(result.transferred);
    return {std::move(bytes), {}};
}

StringRead readStringDescriptor(UsbDevice& device, std::uint8_t index, std::uint16_t language) {
    DescriptorRead read =
        getDescriptor(device, kStringDescriptorType, index, language, kLongestDescriptor);
    if (!read.error.empty()) {
        return {{},
                "string " + std::to_string(index) + " could not be read: " + read.error,
                read.usbError};
    }
    const std::span bytes(read.bytes);
    // Both header bytes must be there before the type is read. The USB error stays None, as the
    // transfer itself worked.
    if (bytes.size() < 2 || bytes[1] != kStringDescriptorType) {
        return {{}, "string " + std::to_string(index) + " is malformed"};
    }
    // Trusts neither length alone: with 10 declared and 8 received, 6 bytes of text are decoded. A
    // declared length of 0 or 1 gives empty text, where subtracting 2 would wrap around.
    const std::size_t length = std::min<std::size_t>(bytes[0], bytes.size());
    return {utf8FromUtf16(bytes.subspan(2, length < 2 ? 0 : length - 2)), {}};
}

// String 0 holds language codes instead of text. The first one sits at bytes 2 and 3, hence the
// minimum of 4 bytes.
LanguageRead readFirstLanguage(UsbDevice& device) {
    DescriptorRead read = getDescriptor(device, kStringDescriptorType, 0, 0, kLongestDescriptor);
    if (!read.error.empty()) {
        return {0, "the language list could not be read: " + read.error, read.usbError};
    }
    if (read.bytes.size() < 4 || read.bytes[1] != kStringDescriptorType) {
        return {0, "the device lists no string language"};
    }
    return {readU16(read.bytes, 2), {}};
}

DescriptorRead readConfiguration(UsbDevice& device) {
    DescriptorRead header =
        getDescriptor(device, kConfigurationDescriptorType, 0, 0, kConfigurationHeaderSize);
    if (!header.error.empty()) {
        return {{}, "the configuration could not be read: " + header.error, header.usbError};
    }
    if (header.bytes.size() < 4 || header.bytes[1] != kConfigurationDescriptorType) {
        return {{}, "the configuration descriptor is malformed"};
    }
    // The total covers the configuration with its interface and other descriptors, header
    // included, so the second request starts again from the first byte.
    const std::size_t total = readU16(header.bytes, 2);
    DescriptorRead whole = getDescriptor(device, kConfigurationDescriptorType, 0, 0, total);
    if (!whole.error.empty()) {
        return {{}, "the configuration could not be read: " + whole.error, whole.usbError};
    }
    return whole;
}

}  // namespace dfuse
