// libFuzzer target for the DfuSe file reader. Any input must be read or
// refused without a fault; a file that is accepted must keep only elements
// with data, each in its place, survive being written again and read back
// unchanged, and its images must filter without a fault.
// The same bytes also go through the memory layout parser, and the reading
// through the inspection tool's reports, which must hold no control byte but
// the ends of their lines, whatever the names hold.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "dfuse/dfuse_file_reader.h"
#include "dfuse/dfuse_file_writer.h"
#include "dfuse/image_filter.h"
#include "dfuse/memory_layout.h"
#include "file_report.h"
#include "text/control_escapes.h"
#include "text/utf8_sequence.h"

namespace {

// The elements a reading keeps hold data, each with its own place in its
// target, in file order, and the empty ones counted beside them fill the rest.
bool keepsOnlyDataInPlace(const dfuse::DfuseFile& file) {
    for (const dfuse::DfuseImage& image : file.images) {
        std::uint64_t next = 0;
        for (const dfuse::DfuseElement& element : image.elements) {
            if (element.bytes.empty() || element.indexInTarget < next) {
                return false;
            }
            next = element.indexInTarget + std::uint64_t{1};
        }
        if (next > image.elements.size() + std::uint64_t{image.emptyElements}) {
            return false;
        }
    }
    return true;
}

// Element by element; the empty ones are left out of the rewritten file, as
// the reading did not keep them.
bool sameImages(const dfuse::DfuseFile& a, const dfuse::DfuseFile& b) {
    if (a.vendorId != b.vendorId || a.productId != b.productId || a.bcdDevice != b.bcdDevice ||
        a.images.size() != b.images.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.images.size(); ++i) {
        const auto& x = a.images[i];
        const auto& y = b.images[i];
        if (x.alternateSetting != y.alternateSetting || x.named != y.named || x.name != y.name ||
            x.elements.size() != y.elements.size()) {
            return false;
        }
        for (std::size_t e = 0; e < x.elements.size(); ++e) {
            const auto& p = x.elements[e].bytes;
            const auto& q = y.elements[e].bytes;
            if (x.elements[e].address != y.elements[e].address ||
                !std::equal(p.begin(), p.end(), q.begin(), q.end())) {
                return false;
            }
        }
    }
    return true;
}

// Any control character but a newline: C0, DEL, or C1 as a UTF-8 character
// or as a byte outside one.
bool holdsControlBytes(std::string_view report) {
    while (!report.empty()) {
        const text::Utf8Sequence sequence = text::utf8SequenceAt(report);
        if (sequence.length > 0) {
            if (text::isC1Control(sequence.codePoint)) {
                return true;
            }
            report.remove_prefix(sequence.length);
            continue;
        }
        const auto byte = static_cast<unsigned char>(report[0]);
        if (byte != '\n' && (byte < 0x20 || byte == 0x7F || text::isC1Control(byte))) {
            return true;
        }
        report.remove_prefix(1);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const dfuse::DfuseReading reading = dfuse::readDfuseFile(bytes);
    if (reading.file.has_value() == !reading.error.empty()) {
        std::abort();  // exactly one of a file and an error
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto memory = dfuse::contentsOf(dfuse::parseMemoryLayout(0, text, 1024));
    std::ostringstream jsonOut;
    std::ostringstream wordsOut;
    dfu_info::writeJsonReport(jsonOut, text, reading);
    dfu_info::writeTextReport(wordsOut, text, reading);
    const std::string json = jsonOut.str();
    const std::string words = wordsOut.str();
    if (json.find('\n') != json.size() - 1 || words.empty() || holdsControlBytes(json) ||
        holdsControlBytes(words)) {
        std::abort();  // one JSON object on one line, every name escaped
    }
    if (!reading.file) {
        return 0;
    }
    if (!keepsOnlyDataInPlace(*reading.file)) {
        std::abort();
    }
    const dfuse::WrittenDfuseFile rewritten = dfuse::writeDfuseFile(*reading.file);
    const dfuse::DfuseReading reread = dfuse::readDfuseFile(rewritten.bytes);
    if (!rewritten.error.empty() || !reread.file || !sameImages(*reading.file, *reread.file)) {
        std::abort();
    }
    const auto flash = dfuse::contentsOf(dfuse::parseMemoryLayout(
        0, "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg", 1024));
    for (const dfuse::DfuseImage& read : reading.file->images) {
        const auto image = std::make_shared<const dfuse::DfuseImage>(read);
        for (const auto& layout : {flash, memory}) {
            dfuse::planOperation(image, layout, OperationErase);
            dfuse::planOperation(image, layout, OperationUpgrade);
        }
    }
    return 0;
}
