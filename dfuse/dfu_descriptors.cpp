// Standard GET_DESCRIPTOR requests on endpoint 0, and the walk through the
// configuration descriptor that finds the DFU interface's alternate settings
// and its functional descriptor.
#include "dfuse/dfu_descriptors.h"

#include <algorithm>
#include <array>
#include <span>

#include "dfuse/dfu_requests.h"

namespace dfuse {
namespace {

constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kConfigurationType = 2;
constexpr std::uint8_t kStringType = 3;
constexpr std::uint8_t kInterfaceType = 4;
constexpr std::uint8_t kDfuFunctionalType = 0x21;
constexpr std::size_t kConfigurationHeaderSize = 9;
constexpr std::size_t kInterfaceDescriptorSize = 9;
constexpr std::size_t kDfuFunctionalMinimumSize = 7;

struct BytesResult {
    std::vector<std::uint8_t> bytes;
    std::string error;
};

BytesResult getDescriptor(UsbDevice& device, std::uint8_t type, std::uint8_t index,
                          std::uint16_t language, std::size_t length) {
    ControlSetup setup;
    setup.requestType = kRequestDirectionIn;
    setup.request = kGetDescriptor;
    setup.value = static_cast<std::uint16_t>(type << 8 | index);
    setup.index = language;
    std::vector<std::uint8_t> bytes(length);
    const TransferResult result =
        device.controlTransfer(setup, bytes, DfuRequests::kTransferTimeout);
    if (!result.ok()) {
        return {{}, describe(result.error)};
    }
    bytes.resize(result.transferred);
    return {std::move(bytes), {}};
}

// UTF-16LE from a string descriptor, as UTF-8.
std::string utf8FromUtf16(std::span<const std::uint8_t> units) {
    std::string text;
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
        const unsigned unit = units[i] | units[i + 1] << 8;
        if (unit < 0x80) {
            text += static_cast<char>(unit);
        } else if (unit < 0x800) {
            text += static_cast<char>(0xC0 | unit >> 6);
            text += static_cast<char>(0x80 | (unit & 0x3F));
        } else if (unit >= 0xD800 && unit < 0xE000) {
            text += '?';  // no memory layout needs characters outside the BMP
        } else {
            text += static_cast<char>(0xE0 | unit >> 12);
            text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return text;
}

struct StringResult {
    std::string text;
    std::string error;
};

StringResult readString(UsbDevice& device, std::uint8_t index, std::uint16_t language) {
    BytesResult read = getDescriptor(device, kStringType, index, language, 255);
    if (!read.error.empty()) {
        return {{}, "string " + std::to_string(index) + " could not be read: " + read.error};
    }
    const std::span bytes(read.bytes);
    if (bytes.size() < 2 || bytes[1] != kStringType) {
        return {{}, "string " + std::to_string(index) + " is malformed"};
    }
    const std::size_t length = std::min<std::size_t>(bytes[0], bytes.size());
    return {utf8FromUtf16(bytes.subspan(2, length < 2 ? 0 : length - 2)), {}};
}

struct LanguageResult {
    std::uint16_t language = 0;
    std::string error;
};

LanguageResult readFirstLanguage(UsbDevice& device) {
    BytesResult read = getDescriptor(device, kStringType, 0, 0, 255);
    if (!read.error.empty()) {
        return {0, "the language list could not be read: " + read.error};
    }
    if (read.bytes.size() < 4 || read.bytes[1] != kStringType) {
        return {0, "the device lists no string language"};
    }
    return {static_cast<std::uint16_t>(read.bytes[2] | read.bytes[3] << 8), {}};
}

BytesResult readConfiguration(UsbDevice& device) {
    BytesResult header = getDescriptor(device, kConfigurationType, 0, 0, kConfigurationHeaderSize);
    if (!header.error.empty()) {
        return {{}, "the configuration could not be read: " + header.error};
    }
    if (header.bytes.size() < 4 || header.bytes[1] != kConfigurationType) {
        return {{}, "the configuration descriptor is malformed"};
    }
    const std::size_t total = header.bytes[2] | header.bytes[3] << 8;
    BytesResult whole = getDescriptor(device, kConfigurationType, 0, 0, total);
    if (!whole.error.empty()) {
        return {{}, "the configuration could not be read: " + whole.error};
    }
    return whole;
}

struct AlternateEntry {
    std::uint8_t alternateSetting = 0;
    std::uint8_t stringIndex = 0;
};

struct InterfaceLayout {
    std::vector<AlternateEntry> alternates;
    std::uint16_t transferSize = 0;
    bool hasFunctionalDescriptor = false;
};

// Walks descriptor by descriptor; a length that would run past the end stops
// the walk there.
InterfaceLayout findInterface(std::span<const std::uint8_t> configuration,
                              std::uint8_t interfaceNumber) {
    InterfaceLayout layout;
    bool inside = false;
    std::size_t offset = 0;
    while (offset + 2 <= configuration.size()) {
        const std::size_t length = configuration[offset];
        if (length < 2 || offset + length > configuration.size()) {
            break;
        }
        const auto descriptor = configuration.subspan(offset, length);
        if (descriptor[1] == kInterfaceType && length >= kInterfaceDescriptorSize) {
            inside = descriptor[2] == interfaceNumber;
            if (inside) {
                layout.alternates.push_back({descriptor[3], descriptor[8]});
            }
        } else if (descriptor[1] == kDfuFunctionalType && inside &&
                   length >= kDfuFunctionalMinimumSize) {
            layout.transferSize = static_cast<std::uint16_t>(descriptor[5] | descriptor[6] << 8);
            layout.hasFunctionalDescriptor = true;
        }
        offset += length;
    }
    std::ranges::sort(layout.alternates, {}, &AlternateEntry::alternateSetting);
    return layout;
}

}  // namespace

DescriptionResult readDfuInterfaceDescription(UsbDevice& device, std::uint8_t interfaceNumber) {
    const BytesResult configuration = readConfiguration(device);
    if (!configuration.error.empty()) {
        return {{}, configuration.error};
    }
    const InterfaceLayout layout = findInterface(configuration.bytes, interfaceNumber);
    if (layout.alternates.empty()) {
        return {{}, "the configuration has no interface " + std::to_string(interfaceNumber)};
    }
    if (!layout.hasFunctionalDescriptor || layout.transferSize == 0) {
        return {{}, "the DFU interface has no usable functional descriptor"};
    }

    DfuInterfaceDescription description;
    description.transferSize = layout.transferSize;
    std::uint16_t language = 0;
    const bool needsStrings = std::ranges::any_of(
        layout.alternates, [](const AlternateEntry& entry) { return entry.stringIndex != 0; });
    if (needsStrings) {
        const LanguageResult first = readFirstLanguage(device);
        if (!first.error.empty()) {
            return {{}, first.error};
        }
        language = first.language;
    }
    for (const AlternateEntry& entry : layout.alternates) {
        DfuAlternateSetting alternate{entry.alternateSetting, {}};
        if (entry.stringIndex != 0) {
            StringResult name = readString(device, entry.stringIndex, language);
            if (!name.error.empty()) {
                return {{},
                        "alternate setting " + std::to_string(entry.alternateSetting) + ": " +
                            name.error};
            }
            alternate.name = std::move(name.text);
        }
        description.alternates.push_back(std::move(alternate));
    }
    return {std::move(description), {}};
}

}  // namespace dfuse
