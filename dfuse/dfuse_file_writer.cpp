// The DfuSe file writer: sizes are checked against their fields first, then
// the file is laid out in one buffer and closed with the suffix and its CRC.
#include "dfuse/dfuse_file_writer.h"

#include <fstream>
#include <limits>

#include "dfuse/dfu_crc.h"
#include "dfuse/dfuse_file_format.h"
#include "dfuse/little_endian.h"
#include "dfuse/message_format.h"

namespace dfuse {
namespace {

using namespace format;

// Lays out a DfuSe file in memory and optionally saves it to disk. checkFits first proves that the
// names, sizes and counts fit their fields and totals the size, which writeDfuseFile then needs
// for the prefix before it appends anything. Totals are kept in 64 bits, so that one too large is
// noticed and not cut off when narrowed to 32. The fields are only ever appended, so the order of
// the calls is the file layout.
constexpr std::uint64_t kLargestField = std::numeric_limits<std::uint32_t>::max();

void putText(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Headers count too: elements of 100 and 50 bytes give 8 + 100 + 8 + 50 = 166. The check and the
// written size field both use this sum, so they cannot disagree.
std::uint64_t elementsSizeOf(const DfuseImage& image) {
    std::uint64_t size = 0;
    for (const DfuseElement& element : image.elements) {
        size += kElementHeaderSize + element.bytes.size();
    }
    return size;
}

// The size of everything before the suffix, or an error.
std::string checkFits(const DfuseFile& file, std::uint64_t& imagesSize) {
    if (file.images.size() > std::numeric_limits<std::uint8_t>::max()) {
        return formatMessage("{} images, a DfuSe file holds at most 255", file.images.size());
    }
    imagesSize = kPrefixSize;
    for (std::size_t index = 0; index < file.images.size(); ++index) {
        const DfuseImage& image = file.images[index];
        // A name of exactly 255 bytes fits, without a terminator. A longer one would make the
        // padding length in writeDfuseFile wrap around.
        if (image.name.size() > kTargetNameSize) {
            return formatMessage("image {}: the name is {} bytes, at most {} fit", index,
                                 image.name.size(), kTargetNameSize);
        }
        for (const DfuseElement& element : image.elements) {
            if (element.bytes.size() > kLargestField) {
                return formatMessage("image {}: an element of {} bytes, larger than 4 GiB", index,
                                     element.bytes.size());
            }
        }
        const std::uint64_t elementsSize = elementsSizeOf(image);
        if (elementsSize > kLargestField || image.elements.size() > kLargestField) {
            return formatMessage("image {}: its elements take {} bytes, more than 4 GiB", index,
                                 elementsSize);
        }
        // One image with 166 bytes of elements gives 11 + 274 + 166 = 451, and a finished file of
        // 467 bytes with its suffix.
        imagesSize += kTargetPrefixSize + elementsSize;
    }
    // Images that fit one by one can still be too large together, as the prefix holds their total
    // in a single 32-bit field.
    if (imagesSize > kLargestField) {
        return formatMessage("the images take {} bytes, more than 4 GiB", imagesSize);
    }
    return {};
}

}  // namespace

WrittenDfuseFile writeDfuseFile(const DfuseFile& file) {
    WrittenDfuseFile written;
    std::uint64_t imagesSize = 0;
    written.error = checkFits(file, imagesSize);
    if (!written.error.empty()) {
        return written;
    }
    std::vector<std::uint8_t>& out = written.bytes;
    out.reserve(imagesSize + kSuffixSize);

    putText(out, kPrefixSignature);
    out.push_back(kPrefixVersion);
    appendU32(out, static_cast<std::uint32_t>(imagesSize));
    out.push_back(static_cast<std::uint8_t>(file.images.size()));

    for (const DfuseImage& image : file.images) {
        putText(out, kTargetSignature);
        out.push_back(image.alternateSetting);
        appendU32(out, image.named ? 1 : 0);
        const std::string_view name = image.named ? std::string_view(image.name) : "";
        putText(out, name);
        // Pads the name to its fixed width, so a 10-byte name gets 245 zeros. The size field after
        // it must start at offset 266 of the target.
        out.insert(out.end(), kTargetNameSize - name.size(), 0);
        appendU32(out, static_cast<std::uint32_t>(elementsSizeOf(image)));
        appendU32(out, static_cast<std::uint32_t>(image.elements.size()));
        for (const DfuseElement& element : image.elements) {
            appendU32(out, element.address);
            appendU32(out, static_cast<std::uint32_t>(element.bytes.size()));
            out.insert(out.end(), element.bytes.begin(), element.bytes.end());
        }
    }

    appendU16(out, file.bcdDevice);
    appendU16(out, file.productId);
    appendU16(out, file.vendorId);
    appendU16(out, kBcdDfu);
    putText(out, kSuffixSignature);
    out.push_back(static_cast<std::uint8_t>(kSuffixSize));
    // The CRC is computed before its own bytes are appended, so it covers the same range that the
    // reader checks.
    appendU32(out, dfuCrc(out));
    return written;
}

std::string saveDfuseFile(const std::filesystem::path& path, const DfuseFile& file) {
    const WrittenDfuseFile written = writeDfuseFile(file);
    // Returning before the file is opened leaves an existing file at this path untouched when the
    // contents are refused.
    if (!written.error.empty()) {
        return written.error;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(written.bytes.data()),
              static_cast<std::streamsize>(written.bytes.size()));
    // Closing flushes what is still buffered, so a failure may show only now; the stream is tested
    // after it. A failed open ends up at the same test.
    out.close();
    if (!out) {
        return formatMessage("cannot write {}", path.string());
    }
    return {};
}

}  // namespace dfuse
