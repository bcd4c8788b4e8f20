// The DfuSe file reader. The suffix is checked first (signature, length, CRC,
// DFU version), then the prefix and every target and element in file order;
// the first fault ends the reading with its byte offset.
#include "dfuse/dfuse_file_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "dfuse/dfu_crc.h"
#include "dfuse/dfuse_file_format.h"
#include "dfuse/little_endian.h"
#include "dfuse/message_format.h"

namespace dfuse {
namespace {

using namespace format;

// Turns the bytes of a DfuSe file into images whose elements are views into those bytes, not
// copies. loadDfuseFile reads a regular file into one buffer and passes it to readDfuseFile, which
// finds the suffix by counting back from the end and then lets readImages walk the rest with a
// single moving offset. Bounds are tested by subtracting the offset from the end, which cannot
// wrap because earlier checks keep the offset at or below that end. Signature comparisons here do
// no bounds check, so callers must first make sure that the bytes exist.
bool hasText(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
    return std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// Offsets count from the start of the file, so a fault inside a target needs the target's own
// start added. For the first target, which starts at byte 11, a wrong size field is reported at 11
// + 266 = byte 277.
std::string atByte(std::size_t offset, std::string_view what) {
    return formatMessage("at byte {}: {}", offset, what);
}

// Reads the prefix and the targets, which lie in bytes[0, imagesEnd).
// Returns an error message, empty when all is well.
std::string readImages(std::span<const std::uint8_t> bytes, std::size_t imagesEnd,
                       const std::shared_ptr<const void>& storage, DfuseFile& file) {
    // Covers the fixed-offset reads of the prefix below. With 11 bytes of prefix and 16 of suffix,
    // a file under 27 bytes ends here.
    if (imagesEnd < kPrefixSize) {
        return atByte(0, formatMessage("the file is {} bytes long, too short for a DfuSe prefix "
                                       "({} bytes) and a DFU suffix ({} bytes)",
                                       bytes.size(), kPrefixSize, kSuffixSize));
    }
    if (!hasText(bytes, 0, kPrefixSignature)) {
        return atByte(0, "the DfuSe prefix signature \"DfuSe\" is missing");
    }
    if (bytes[5] != kPrefixVersion) {
        return atByte(5, formatMessage("the DfuSe prefix version is {}, only version {} is known",
                                       bytes[5], kPrefixVersion));
    }
    // The prefix must agree exactly with where the suffix begins: in a 300-byte file the suffix
    // starts at byte 284, so this field has to hold 284.
    const std::uint32_t imageSize = readU32(bytes, kPrefixImageSizeOffset);
    if (imageSize != imagesEnd) {
        return atByte(
            kPrefixImageSizeOffset,
            formatMessage("the DfuSe prefix gives the size before the suffix as {} bytes, "
                          "but it is {} bytes",
                          imageSize, imagesEnd));
    }
    // Zero targets are accepted: the loop is skipped, and the file passes if nothing lies between
    // prefix and suffix.
    const std::uint8_t targetCount = bytes[kPrefixTargetCountOffset];

    std::size_t at = kPrefixSize;
    for (unsigned target = 0; target < targetCount; ++target) {
        // The subtraction cannot wrap: the offset starts at the prefix size, already known to fit,
        // and each round leaves it at a target end that was checked against imagesEnd.
        if (imagesEnd - at < kTargetPrefixSize) {
            return atByte(at, formatMessage("target {} of {}: its {}-byte target prefix runs past "
                                            "the DFU suffix at byte {}",
                                            target, targetCount, kTargetPrefixSize, imagesEnd));
        }
        const auto prefix = bytes.subspan(at, kTargetPrefixSize);
        if (!hasText(prefix, 0, kTargetSignature)) {
            return atByte(
                at, formatMessage("target {}: the target signature \"Target\" is missing", target));
        }
        DfuseImage image;
        image.alternateSetting = prefix[kTargetAlternateOffset];
        image.named = readU32(prefix, kTargetNamedOffset) != 0;
        if (image.named) {
            const auto* name = reinterpret_cast<const char*>(prefix.data() + kTargetNameOffset);
            // A name that fills all 255 bytes has no terminating zero, so the length search must
            // stop at the field's end.
            image.name.assign(name, strnlen(name, kTargetNameSize));
        }
        // Each image holds its own share of the buffer, so its element views stay valid after the
        // DfuseFile is gone.
        image.storage = storage;

        const std::uint32_t targetSize = readU32(prefix, kTargetSizeOffset);
        const std::uint32_t elementCount = readU32(prefix, kTargetElementCountOffset);
        const std::size_t elementsStart = at + kTargetPrefixSize;
        // Must come before targetEnd is computed, since the element checks below treat that end as
        // lying within the file.
        if (targetSize > imagesEnd - elementsStart) {
            return atByte(at + kTargetSizeOffset,
                          formatMessage("target {} says its elements take {} bytes, but only {} "
                                        "bytes are left before the DFU suffix",
                                        target, targetSize, imagesEnd - elementsStart));
        }
        // Bounds the reserve below by what the target can really hold. An element takes at least
        // its 8-byte header, so 100 bytes allow at most 12 elements, and a damaged count cannot
        // ask for billions.
        if (elementCount > targetSize / kElementHeaderSize) {
            return atByte(at + kTargetElementCountOffset,
                          formatMessage("target {} says it holds {} elements, more than its {} "
                                        "bytes can hold",
                                        target, elementCount, targetSize));
        }
        const std::size_t targetEnd = elementsStart + targetSize;
        image.elements.reserve(elementCount);
        at = elementsStart;
        for (std::uint32_t element = 0; element < elementCount; ++element) {
            // The count check above does not make this one needless, because data uses up room
            // too. Two elements in a 20-byte target pass the count check, but if the first has 8
            // data bytes, only 4 remain for the second header.
            if (targetEnd - at < kElementHeaderSize) {
                return atByte(at, formatMessage("target {}, element {}: its header runs past the "
                                                "end of the target at byte {}",
                                                target, element, targetEnd));
            }
            const std::uint32_t address = readU32(bytes, at);
            const std::uint32_t size = readU32(bytes, at + 4);
            const std::size_t dataStart = at + kElementHeaderSize;
            // The header check has shown that dataStart is not past targetEnd, so this difference
            // cannot wrap. A size of zero is allowed and gives an element without bytes.
            if (size > targetEnd - dataStart) {
                return atByte(at + 4, formatMessage("target {}, element {} says it holds {} bytes, "
                                                    "but only {} bytes are left in the target",
                                                    target, element, size, targetEnd - dataStart));
            }
            image.elements.push_back({address, bytes.subspan(dataStart, size)});
            at = dataStart + size;
        }
        // The elements must fill the target exactly, because the next target is looked for at this
        // offset.
        if (at != targetEnd) {
            return atByte(at, formatMessage("target {}: its elements end here, but its size says "
                                            "it ends at byte {}",
                                            target, targetEnd));
        }
        file.images.push_back(std::move(image));
    }
    // Catches leftover bytes, for instance when the target count is lower than the number of
    // targets present.
    if (at != imagesEnd) {
        return atByte(at, formatMessage("{} bytes after the last target, before the DFU suffix",
                                        imagesEnd - at));
    }
    return {};
}

// Large files go into huge pages where the system offers them: faulting in
// 64 MiB of small pages takes far longer than reading and checking the bytes.
// Null when there is not enough memory.
std::shared_ptr<std::uint8_t[]> fileBuffer(std::size_t size) {
    constexpr std::size_t kHugePage = 2 * 1024 * 1024;
    void* memory = nullptr;
    if (size >= kHugePage) {
        // aligned_alloc is given a whole multiple of the alignment, so 3 MiB becomes 4 MiB. The
        // caller still uses only the size it asked for.
        const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        memory = std::aligned_alloc(kHugePage, rounded);
        // The advice is only a hint: its result is ignored, as the memory works the same with
        // small pages.
        if (memory != nullptr) {
            ::madvise(memory, rounded, MADV_HUGEPAGE);
        }
    } else {
        // malloc may return null for zero bytes, which would look like a lack of memory. One byte
        // keeps an empty file on the normal path, where readDfuseFile refuses it as too short.
        memory = std::malloc(size == 0 ? 1 : size);
    }
    if (memory == nullptr) {
        return nullptr;
    }
    // Both allocations must be released with free, so the deleter replaces the delete[] that
    // shared_ptr would use for an array.
    return {static_cast<std::uint8_t*>(memory), [](std::uint8_t* bytes) { std::free(bytes); }};
}

}  // namespace

DfuseReading readDfuseFile(std::span<const std::uint8_t> bytes,
                           std::shared_ptr<const void> storage) {
    DfuseReading reading;
    // Guards the subtraction that finds the suffix, which would wrap for a shorter file.
    if (bytes.size() < kSuffixSize) {
        reading.error = atByte(0, formatMessage("the file is {} bytes long, shorter than a DFU "
                                                "suffix ({} bytes)",
                                                bytes.size(), kSuffixSize));
        return reading;
    }
    const std::size_t suffixStart = bytes.size() - kSuffixSize;
    const auto suffixBytes = bytes.subspan(suffixStart);
    if (!hasText(suffixBytes, kSuffixSignatureOffset, kSuffixSignature)) {
        reading.error = atByte(suffixStart + kSuffixSignatureOffset,
                               "the DFU suffix signature \"UFD\" is missing");
        return reading;
    }
    // Filled before the remaining checks, so a caller can still show the ids and both CRCs of a
    // file that is then refused.
    DfuSuffix& suffix = reading.suffix.emplace();
    suffix.bcdDevice = readU16(suffixBytes, kSuffixDeviceOffset);
    suffix.productId = readU16(suffixBytes, kSuffixProductOffset);
    suffix.vendorId = readU16(suffixBytes, kSuffixVendorOffset);
    suffix.bcdDfu = readU16(suffixBytes, kSuffixBcdDfuOffset);
    suffix.storedCrc = readU32(suffixBytes, kSuffixCrcOffset);
    // The CRC covers everything but its own four bytes, including the first 12 bytes of the
    // suffix. For a 300-byte file that is the first 284 + 12 = 296 bytes.
    suffix.computedCrc = dfuCrc(bytes.first(suffixStart + kSuffixCrcOffset));

    const std::uint8_t suffixLength = suffixBytes[kSuffixLengthOffset];
    if (suffixLength != kSuffixSize) {
        reading.error = atByte(suffixStart + kSuffixLengthOffset,
                               formatMessage("the DFU suffix says it is {} bytes long, a DfuSe "
                                             "file's suffix is {} bytes",
                                             suffixLength, kSuffixSize));
        return reading;
    }
    // Comes before the version check, so a version damaged in transit is reported as damage and
    // not as an unknown version.
    if (!suffix.crcMatches()) {
        reading.error = atByte(suffixStart + kSuffixCrcOffset,
                               formatMessage("the stored CRC is {}, but the file's bytes give {}: "
                                             "the file is damaged",
                                             hex(suffix.storedCrc, 8), hex(suffix.computedCrc, 8)));
        return reading;
    }
    if (suffix.bcdDfu != kBcdDfu) {
        reading.error = atByte(suffixStart + kSuffixBcdDfuOffset,
                               formatMessage("the DFU version is {}, a DfuSe file has {}",
                                             hex(suffix.bcdDfu, 4), hex(kBcdDfu, 4)));
        return reading;
    }

    // Built apart from the result and moved in only on success, so images read before a fault
    // never reach the caller.
    DfuseFile file;
    file.vendorId = suffix.vendorId;
    file.productId = suffix.productId;
    file.bcdDevice = suffix.bcdDevice;
    reading.error = readImages(bytes, suffixStart, storage, file);
    if (reading.error.empty()) {
        reading.file = std::move(file);
    }
    return reading;
}

DfuseReading loadDfuseFile(const std::filesystem::path& path) {
    DfuseReading reading;
    // Opened without waiting: the open of a named pipe would wait for a
    // writer, and that of a device file for the device. Once the file is
    // known to be a regular one, it is read as usual.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        reading.error = formatMessage("cannot open the file: {}", std::strerror(errno));
        return reading;
    }
    struct stat status {};
    // A failed fstat and a pipe, directory or device share one message. The size used below has a
    // firm meaning only for a regular file.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        reading.error = "not a regular file";
        return reading;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    // Clears just the non-blocking bit and writes the other flags back as they were.
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        reading.error = formatMessage("cannot read the file: {}", std::strerror(errno));
        ::close(descriptor);
        return reading;
    }
    // The prefix counts everything before the suffix in 32 bits.
    constexpr auto kLargest =
        static_cast<std::uint64_t>(std::numeric_limits<std::uint32_t>::max()) + format::kSuffixSize;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // The largest accepted size is 4294967295 + 16 = 4294967311 bytes: a full 32-bit count plus
    // the suffix, which that count leaves out.
    if (size > kLargest) {
        ::close(descriptor);
        reading.error =
            formatMessage("the file is {} bytes long, larger than any DfuSe file", size);
        return reading;
    }
    std::shared_ptr<std::uint8_t[]> buffer = fileBuffer(size);
    if (!buffer) {
        ::close(descriptor);
        reading.error = formatMessage("not enough memory to read the file's {} bytes", size);
        return reading;
    }
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, so it repeats until the size from fstat is
    // reached. Bytes appended to the file after that are not read.
    while (filled < size) {
        const ssize_t got = ::read(descriptor, buffer.get() + filled, size - filled);
        // A signal arrived before any data was read; nothing is lost, so the read is repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file ended before the size fstat gave. The message is built before the
        // descriptor is closed, because close may change errno.
        if (got <= 0) {
            reading.error =
                got < 0 ? formatMessage("cannot read the file: {}", std::strerror(errno))
                        : formatMessage("the file shrank to {} bytes while being read", filled);
            ::close(descriptor);
            return reading;
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    // The view is made before the buffer is moved away. The move hands over ownership without
    // moving the bytes, so the view stays valid as long as an image holds the storage.
    const std::span<const std::uint8_t> bytes(buffer.get(), filled);
    return readDfuseFile(bytes, std::move(buffer));
}

}  // namespace dfuse
