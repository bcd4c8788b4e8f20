// Both reports show whatever could be read: the suffix's ids and CRC even
// for a file that is refused, and the targets only for a file that is valid.
// Names from outside, the file's own and its targets', are escaped, so that
// each stays on its line and none reaches the terminal as a command.
#include "file_report.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "dfuse/message_format.h"
#include "text/json_string.h"
#include "sha256.h"
#include "text/control_escapes.h"

namespace dfu_info {

using dfuse::hex;

namespace {

// The empty elements from first up to end, if any.
void writeEmptyRun(std::ostream& out, std::uint64_t first, std::uint64_t end) {
    if (end == first + 1) {
        out << "    element " << first << ": empty\n";
    } else if (end > first) {
        out << "    elements " << first << " to " << end - 1 << ": empty\n";
    }
}

// One line for the elements from first on, whose elements with data are
// `rest`: how many bytes they hold in how many elements, from which address
// to which, and how many elements among them are empty.
void writeRestOfElements(std::ostream& out, const dfuse::DfuseImage& image, std::uint64_t first,
                         std::span<const dfuse::DfuseElement> rest) {
    const std::uint64_t elementCount = image.elements.size() + image.emptyElements;
    std::uint64_t bytes = 0;
    std::uint64_t lowest = UINT64_MAX;
    std::uint64_t highest = 0;
    for (const dfuse::DfuseElement& element : rest) {
        bytes += element.bytes.size();
        lowest = std::min<std::uint64_t>(lowest, element.address);
        highest = std::max(highest, element.address + std::uint64_t{element.bytes.size()} - 1);
    }
    out << "    elements " << first << " to " << elementCount - 1 << " not listed: " << bytes
        << " bytes in " << rest.size() << " elements from " << hex(lowest, 8) << " to "
        << hex(highest, 8);
    if (const std::uint64_t empty = elementCount - first - rest.size(); empty > 0) {
        out << ", and " << empty << " empty elements";
    }
    out << "\n";
}

// A target's elements in file order, one line each; the empty elements
// between those with data, which the reader only counted, one line per run.
// Once kListedElementLines lines are out, one line sums up what is left
// when more than one element with data is, so that a file of millions of
// them reads in a few screens.
void writeElements(std::ostream& out, const dfuse::DfuseImage& image) {
    const std::span<const dfuse::DfuseElement> elements(image.elements);
    std::uint64_t next = 0;
    std::size_t lines = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (lines >= kListedElementLines && elements.size() - i > 1) {
            writeRestOfElements(out, image, next, elements.subspan(i));
            return;
        }
        const dfuse::DfuseElement& element = elements[i];
        if (element.indexInTarget > next) {
            writeEmptyRun(out, next, element.indexInTarget);
            ++lines;
        }
        out << "    element " << element.indexInTarget << ": address " << hex(element.address, 8)
            << ", size " << element.bytes.size() << " bytes\n";
        ++lines;
        next = element.indexInTarget + std::uint64_t{1};
    }
    writeEmptyRun(out, next, elements.size() + image.emptyElements);
}

}  // namespace

void writeTextReport(std::ostream& out, const std::string& fileName,
                     const dfuse::DfuseReading& reading) {
    out << text::escapeControls(fileName) << ": "
        << (reading.file ? "valid" : "INVALID, " + text::escapeControls(reading.error)) << '\n';
    if (reading.suffix) {
        const dfuse::DfuSuffix& suffix = *reading.suffix;
        out << "  vendor " << hex(suffix.vendorId, 4) << ", product " << hex(suffix.productId, 4)
            << ", device " << hex(suffix.bcdDevice, 4) << ", CRC "
            << (suffix.crcMatches() ? "good" : "BAD") << " (stored " << hex(suffix.storedCrc, 8)
            << ", computed " << hex(suffix.computedCrc, 8) << ")\n";
    }
    if (reading.file) {
        const auto& images = reading.file->images;
        for (std::size_t index = 0; index < images.size(); ++index) {
            const dfuse::DfuseImage& image = images[index];
            out << "  target " << index << ": alternate setting "
                << static_cast<unsigned>(image.alternateSetting) << ", "
                << (image.named ? "name \"" + text::escapeControls(image.name) + "\""
                                : std::string("unnamed"))
                << ", " << image.elements.size() + image.emptyElements << " element(s)\n";
            writeElements(out, image);
        }
    }
}

void writeJsonReport(std::ostream& out, const std::string& fileName,
                     const dfuse::DfuseReading& reading) {
    out << "{\"file\": " << text::jsonString(fileName)
        << ", \"valid\": " << (reading.file ? "true" : "false")
        << ", \"error\": " << (reading.file ? std::string("null") : text::jsonString(reading.error));
    if (reading.suffix) {
        out << ", \"vendor\": " << reading.suffix->vendorId
            << ", \"product\": " << reading.suffix->productId
            << ", \"device\": " << reading.suffix->bcdDevice
            << ", \"crc_ok\": " << (reading.suffix->crcMatches() ? "true" : "false");
    } else {
        out << ", \"vendor\": null, \"product\": null, \"device\": null, \"crc_ok\": null";
    }
    out << ", \"targets\": [";
    if (reading.file) {
        const char* targetSeparator = "";
        for (const dfuse::DfuseImage& image : reading.file->images) {
            out << targetSeparator
                << "{\"alternate\": " << static_cast<unsigned>(image.alternateSetting)
                << ", \"named\": " << (image.named ? "true" : "false")
                << ", \"name\": " << text::jsonString(image.name) << ", \"elements\": [";
            const char* elementSeparator = "";
            for (const dfuse::DfuseElement& element : image.elements) {
                out << elementSeparator << "{\"address\": " << element.address
                    << ", \"size\": " << element.bytes.size() << ", \"sha256\": \""
                    << hexOf(sha256(element.bytes)) << "\"}";
                elementSeparator = ", ";
            }
            out << "], \"empty_elements\": " << image.emptyElements << "}";
            targetSeparator = ", ";
        }
    }
    out << "]}\n";
}

}  // namespace dfu_info
