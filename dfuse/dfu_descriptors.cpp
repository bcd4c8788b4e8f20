// The walk through the configuration descriptor that finds the DFU
// interface's alternate settings and its functional descriptor, and the
// strings that name them.
#include "dfuse/dfu_descriptors.h"

#include <algorithm>
#include <span>

#include "dfuse/little_endian.h"
#include "dfuse/usb_descriptor_requests.h"

namespace dfuse {
namespace {

constexpr std::uint8_t kDfuFunctionalType = 0x21;
constexpr std::size_t kInterfaceDescriptorSize = 9;
// The transfer size sits in bytes 5 and 6, so a shorter descriptor can't hold it.
constexpr std::size_t kDfuFunctionalMinimumSize = 7;

// The string is kept as an index at first, because reading its text takes further requests to the
// device. Index 0 means the setting has no string.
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
    // True while the walk is past an interface descriptor with the wanted number, so that a
    // functional descriptor belonging to another interface is not taken.
    bool inside = false;
    std::size_t offset = 0;
    while (offset + 2 <= configuration.size()) {
        const std::size_t length = configuration[offset];
        // Every descriptor has at least its length and type bytes. A length of 0 would keep the
        // walk at the same offset for ever.
        if (length < 2 || offset + length > configuration.size()) {
            break;
        }
        const auto descriptor = configuration.subspan(offset, length);
        if (descriptor[1] == kInterfaceDescriptorType && length >= kInterfaceDescriptorSize) {
            inside = descriptor[2] == interfaceNumber;
            if (inside) {
                // Each alternate setting has its own interface descriptor under the same interface
                // number, so one interface can add several entries here.
                layout.alternates.push_back({descriptor[3], descriptor[8]});
            }
        } else if (descriptor[1] == kDfuFunctionalType && inside &&
                   length >= kDfuFunctionalMinimumSize) {
            // Little-endian: bytes 00 08 give 2048. If the interface has more than one such
            // descriptor, the last one counts.
            layout.transferSize = readU16(descriptor, 5);
            layout.hasFunctionalDescriptor = true;
        }
        offset += length;
    }
    // Devices may list settings in any order. The mapping code takes the last entry as the highest
    // setting number to size its table.
    std::ranges::sort(layout.alternates, {}, &AlternateEntry::alternateSetting);
    return layout;
}

}  // namespace

DescriptionResult readDfuInterfaceDescription(UsbDevice& device, std::uint8_t interfaceNumber) {
    const DescriptorRead configuration = readConfiguration(device);
    if (!configuration.error.empty()) {
        return {{}, configuration.error, configuration.usbError};
    }
    const InterfaceLayout layout = findInterface(configuration.bytes, interfaceNumber);
    if (layout.alternates.empty()) {
        return {{}, "the configuration has no interface " + std::to_string(interfaceNumber)};
    }
    // With this check and the one above, a successful result has at least one alternate setting
    // and a transfer size above zero.
    if (!layout.hasFunctionalDescriptor || layout.transferSize == 0) {
        return {{}, "the DFU interface has no usable functional descriptor"};
    }

    DfuInterfaceDescription description;
    description.transferSize = layout.transferSize;
    std::uint16_t language = 0;
    // The language is asked for only when a string will be read, so a device without interface
    // strings need not answer that request.
    const bool needsStrings = std::ranges::any_of(
        layout.alternates, [](const AlternateEntry& entry) { return entry.stringIndex != 0; });
    if (needsStrings) {
        const LanguageRead first = readFirstLanguage(device);
        if (!first.error.empty()) {
            return {{}, first.error, first.usbError};
        }
        language = first.language;
    }
    for (const AlternateEntry& entry : layout.alternates) {
        DfuAlternateSetting alternate{entry.alternateSetting, {}};
        // A setting without a string keeps an empty name and stays in the list, so its number is
        // not lost.
        if (entry.stringIndex != 0) {
            StringRead name = readStringDescriptor(device, entry.stringIndex, language);
            if (!name.error.empty()) {
                // One unreadable name fails the whole description, and the settings read so far
                // are dropped. The prefix tells which setting it was.
                return {{},
                        "alternate setting " + std::to_string(entry.alternateSetting) + ": " +
                            name.error,
                        name.usbError};
            }
            alternate.name = std::move(name.text);
        }
        description.alternates.push_back(std::move(alternate));
    }
    return {std::move(description), {}};
}

}  // namespace dfuse
