// Descriptor bytes in the layouts of the USB 2.0 and DFU 1.1 documents.
#include "tools/virtual_device/usb_descriptors.h"

#include <string>

#include "tools/virtual_device/virtual_dfu_device.h"

namespace virtual_dfu {

namespace {

// Turns a DeviceOptions into the byte sequences a host reads while it enumerates the device. Each
// builder starts a vector with its length and type bytes, adds 16-bit fields through appendWord
// and returns the whole descriptor; cutting it to what the host asked for is the caller's work.
// The string indexes written into the device and interface descriptors must agree with those
// buildStringDescriptor resolves. No state is kept, so equal options give equal bytes.
constexpr std::uint16_t kUsbVersion = 0x0200;
constexpr std::uint8_t kMaxPacketSize0 = 64;
constexpr std::uint8_t kDfuAttributes = 0x0B;  // can download, can upload, will detach
constexpr std::uint16_t kDetachTimeoutMs = 255;
constexpr std::uint16_t kLanguageEnglishUs = 0x0409;

// USB sends words low byte first: 0x0483 is appended as 83 04.
void appendWord(std::vector<std::uint8_t>& bytes, std::uint16_t word) {
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
}

std::vector<std::uint8_t> stringDescriptor(const std::string& text) {
    // Longer texts would not fit the one-byte length.
    const std::size_t characters = std::min<std::size_t>(text.size(), 126);
    // Two header bytes and two per character: 14 characters give 30, and the limit of 126 gives
    // 254. At 127 the sum would be 256 and wrap to 0 in the length byte.
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(2 + 2 * characters),
                                    kDescriptorString};
    for (std::size_t i = 0; i < characters; ++i) {
        // Without the cast to unsigned char, a character above 0x7F could be sign-extended and get
        // 0xFF as its high byte.
        appendWord(bytes, static_cast<unsigned char>(text[i]));
    }
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> buildDeviceDescriptor(const DeviceOptions& options) {
    std::vector<std::uint8_t> bytes{18, kDescriptorDevice};
    appendWord(bytes, kUsbVersion);
    bytes.insert(bytes.end(), {0x00, 0x00, 0x00, kMaxPacketSize0});
    appendWord(bytes, options.vendorId);
    appendWord(bytes, options.productId);
    appendWord(bytes, options.deviceRelease);
    // Manufacturer, product and serial string indexes, matching cases 1 to 3 of
    // buildStringDescriptor, then the number of configurations.
    bytes.insert(bytes.end(), {1, 2, 3, 1});
    return bytes;
}

std::vector<std::uint8_t> buildDfuFunctionalDescriptor(const DeviceOptions& options) {
    std::vector<std::uint8_t> bytes{9, kDescriptorDfuFunctional, kDfuAttributes};
    appendWord(bytes, kDetachTimeoutMs);
    appendWord(bytes, options.transferSize);
    appendWord(bytes, options.dfuVersion);
    return bytes;
}

std::vector<std::uint8_t> buildConfigurationDescriptor(const DeviceOptions& options) {
    const std::size_t alternates = options.memories.size();
    // Must equal the bytes appended below, since hosts use it to read the whole set: with two
    // memories, 9 + 18 + 9 = 36.
    const std::uint16_t totalLength = static_cast<std::uint16_t>(9 + 9 * alternates + 9);
    std::vector<std::uint8_t> bytes{9, kDescriptorConfiguration};
    appendWord(bytes, totalLength);
    // One interface, configuration value 1, no string, bus-powered, 100 mA.
    bytes.insert(bytes.end(), {1, 1, 0, 0x80, 50});
    for (std::size_t alternate = 0; alternate < alternates; ++alternate) {
        // The interface number stays 0 and only the alternate number rises, so the memories are
        // choices within one interface. The last byte names the layout string: alternate 1 gets
        // index 5.
        bytes.insert(bytes.end(),
                     {9, 0x04, 0, static_cast<std::uint8_t>(alternate), 0, 0xFE, 0x01, 0x02,
                      static_cast<std::uint8_t>(kFirstLayoutString + alternate)});
    }
    const std::vector<std::uint8_t> functional = buildDfuFunctionalDescriptor(options);
    bytes.insert(bytes.end(), functional.begin(), functional.end());
    return bytes;
}

std::optional<std::vector<std::uint8_t>> buildStringDescriptor(const DeviceOptions& options,
                                                               std::uint8_t index) {
    switch (index) {
        case 0: {
            std::vector<std::uint8_t> bytes{4, kDescriptorString};
            appendWord(bytes, kLanguageEnglishUs);
            return bytes;
        }
        case 1:
            return stringDescriptor(options.manufacturer);
        case 2:
            return stringDescriptor(options.product);
        case 3:
            return stringDescriptor(options.serialNumber);
        default:
            break;
    }
    // Cases 0 to 3 have returned by now, so the subtraction starts at 0. With two memories, index
    // 5 gives alternate 1, while index 6 gives 2 and is refused.
    const std::size_t alternate = index - kFirstLayoutString;
    if (index < kFirstLayoutString || alternate >= options.memories.size()) {
        return std::nullopt;
    }
    return stringDescriptor(layoutString(options.memories[alternate]));
}

}  // namespace virtual_dfu
