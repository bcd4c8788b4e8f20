// Both reports show whatever could be read: the suffix's ids and CRC even
// for a file that is refused, and the targets only for a file that is valid.
// Names from outside, the file's own and its targets', are escaped, so that
// each stays on its line and none reaches the terminal as a command.
#include "file_report.h"

#include <sstream>

#include "dfuse/message_format.h"
#include "json_string.h"
#include "sha256.h"
#include "text/control_escapes.h"

namespace dfu_info {

using dfuse::hex;

std::string textReport(const std::string& fileName, const dfuse::DfuseReading& reading) {
    std::ostringstream out;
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
                << ", " << image.elements.size() << " element(s)\n";
            for (std::size_t element = 0; element < image.elements.size(); ++element) {
                out << "    element " << element << ": address "
                    << hex(image.elements[element].address, 8) << ", size "
                    << image.elements[element].bytes.size() << " bytes\n";
            }
        }
    }
    return out.str();
}

std::string jsonReport(const std::string& fileName, const dfuse::DfuseReading& reading) {
    std::ostringstream out;
    out << "{\"file\": " << jsonString(fileName)
        << ", \"valid\": " << (reading.file ? "true" : "false")
        << ", \"error\": " << (reading.file ? std::string("null") : jsonString(reading.error));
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
                << ", \"name\": " << jsonString(image.name) << ", \"elements\": [";
            const char* elementSeparator = "";
            for (const dfuse::DfuseElement& element : image.elements) {
                out << elementSeparator << "{\"address\": " << element.address
                    << ", \"size\": " << element.bytes.size() << ", \"sha256\": \""
                    << hexOf(sha256(element.bytes)) << "\"}";
                elementSeparator = ", ";
            }
            out << "]}";
            targetSeparator = ", ";
        }
    }
    out << "]}";
    return out.str();
}

}  // namespace dfu_info
