// The DfuSe file reader. The suffix is checked first (signature, length, CRC,
// DFU version), then the prefix and every target and element in file order;
// the first fault ends the reading with its byte offset. Both passes over
// the file check the same things; the first counts, the second keeps.
#include "dfuse/dfuse_file_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "dfuse/byte_cursor.h"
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

std::string atByte(std::uint64_t offset, std::string_view what) {
    return formatMessage("at byte {}: {}", offset, what);
}

// What the first pass found: the elements with data each target holds, the
// elements in all, empty ones too, and their bytes.
struct Survey {
    std::vector<std::uint32_t> dataElementCounts;
    std::uint64_t dataElements = 0;
    std::uint64_t elements = 0;
    std::uint64_t dataBytes = 0;

    bool operator==(const Survey&) const = default;
};

// Where the second pass keeps what it reads: the images go into file, the
// element bytes one after the other into data, which storage keeps alive
// and which holds the bytes the first pass counted, no more.
struct Keeper {
    DfuseFile& file;
    std::uint8_t* data;
    std::shared_ptr<const void> storage;
    const Survey& survey;
};

constexpr const char* kFileChanged = "the file changed while it was being read";

// Reads the prefix and the targets, which lie in [0, imagesEnd) of a file of
// fileSize bytes, and counts them into found; with a keeper, keeps them too.
// Returns an error message, empty when all is well; a read that failed
// leaves its error in the cursor.
std::string readImages(ByteCursor& cursor, std::uint64_t imagesEnd, std::uint64_t fileSize,
                       Survey& found, const Keeper* keeper) {
    if (imagesEnd < kPrefixSize) {
        return atByte(0, formatMessage("the file is {} bytes long, too short for a DfuSe prefix "
                                       "({} bytes) and a DFU suffix ({} bytes)",
                                       fileSize, kPrefixSize, kSuffixSize));
    }
    std::array<std::uint8_t, kPrefixSize> prefix;
    if (!cursor.take(prefix)) {
        return cursor.error();
    }
    if (!hasText(prefix, 0, kPrefixSignature)) {
        return atByte(0, "the DfuSe prefix signature \"DfuSe\" is missing");
    }
    if (prefix[5] != kPrefixVersion) {
        return atByte(5, formatMessage("the DfuSe prefix version is {}, only version {} is known",
                                       prefix[5], kPrefixVersion));
    }
    const std::uint32_t imageSize = readU32(prefix, kPrefixImageSizeOffset);
    if (imageSize != imagesEnd) {
        return atByte(
            kPrefixImageSizeOffset,
            formatMessage("the DfuSe prefix gives the size before the suffix as {} bytes, "
                          "but it is {} bytes",
                          imageSize, imagesEnd));
    }
    const std::uint8_t targetCount = prefix[kPrefixTargetCountOffset];

    std::uint64_t at = kPrefixSize;
    std::uint8_t* keptData = keeper ? keeper->data : nullptr;
    for (unsigned target = 0; target < targetCount; ++target) {
        if (imagesEnd - at < kTargetPrefixSize) {
            return atByte(at, formatMessage("target {} of {}: its {}-byte target prefix runs past "
                                            "the DFU suffix at byte {}",
                                            target, targetCount, kTargetPrefixSize, imagesEnd));
        }
        std::array<std::uint8_t, kTargetPrefixSize> targetPrefix;
        if (!cursor.take(targetPrefix)) {
            return cursor.error();
        }
        if (!hasText(targetPrefix, 0, kTargetSignature)) {
            return atByte(
                at, formatMessage("target {}: the target signature \"Target\" is missing", target));
        }
        const std::uint32_t targetSize = readU32(targetPrefix, kTargetSizeOffset);
        const std::uint32_t elementCount = readU32(targetPrefix, kTargetElementCountOffset);
        const std::uint64_t elementsStart = at + kTargetPrefixSize;
        if (targetSize > imagesEnd - elementsStart) {
            return atByte(at + kTargetSizeOffset,
                          formatMessage("target {} says its elements take {} bytes, but only {} "
                                        "bytes are left before the DFU suffix",
                                        target, targetSize, imagesEnd - elementsStart));
        }
        if (elementCount > targetSize / kElementHeaderSize) {
            return atByte(at + kTargetElementCountOffset,
                          formatMessage("target {} says it holds {} elements, more than its {} "
                                        "bytes can hold",
                                        target, elementCount, targetSize));
        }
        DfuseImage* image = nullptr;
        if (keeper) {
            if (target >= keeper->survey.dataElementCounts.size()) {
                return kFileChanged;
            }
            image = &keeper->file.images.emplace_back();
            image->alternateSetting = targetPrefix[kTargetAlternateOffset];
            image->named = readU32(targetPrefix, kTargetNamedOffset) != 0;
            if (image->named) {
                const auto* name =
                    reinterpret_cast<const char*>(targetPrefix.data() + kTargetNameOffset);
                image->name.assign(name, strnlen(name, kTargetNameSize));
            }
            image->storage = keeper->storage;
            // The count the first pass found, not the one the file states.
            image->elements.reserve(keeper->survey.dataElementCounts[target]);
        }
        std::uint32_t dataElements = 0;

        const std::uint64_t targetEnd = elementsStart + targetSize;
        at = elementsStart;
        for (std::uint32_t element = 0; element < elementCount; ++element) {
            if (targetEnd - at < kElementHeaderSize) {
                return atByte(at, formatMessage("target {}, element {}: its header runs past the "
                                                "end of the target at byte {}",
                                                target, element, targetEnd));
            }
            std::array<std::uint8_t, kElementHeaderSize> header;
            if (!cursor.take(header)) {
                return cursor.error();
            }
            const std::uint32_t address = readU32(header, 0);
            const std::uint32_t size = readU32(header, 4);
            const std::uint64_t dataStart = at + kElementHeaderSize;
            if (size > targetEnd - dataStart) {
                return atByte(at + 4, formatMessage("target {}, element {} says it holds {} bytes, "
                                                    "but only {} bytes are left in the target",
                                                    target, element, size, targetEnd - dataStart));
            }
            if (size > 0) {
                ++dataElements;
            }
            if (image && size == 0) {
                ++image->emptyElements;
            } else if (image) {
                if (found.dataBytes + size > keeper->survey.dataBytes) {
                    return kFileChanged;
                }
                if (!cursor.take({keptData, size})) {
                    return cursor.error();
                }
                image->elements.push_back({address, element, {keptData, size}});
                keptData += size;
            } else if (!cursor.skip(size)) {
                return cursor.error();
            }
            ++found.elements;
            found.dataBytes += size;
            at = dataStart + size;
        }
        found.dataElementCounts.push_back(dataElements);
        found.dataElements += dataElements;
        if (at != targetEnd) {
            return atByte(at, formatMessage("target {}: its elements end here, but its size says "
                                            "it ends at byte {}",
                                            target, targetEnd));
        }
    }
    if (at != imagesEnd) {
        return atByte(at, formatMessage("{} bytes after the last target, before the DFU suffix",
                                        imagesEnd - at));
    }
    return {};
}

// Large buffers go into huge pages where the system offers them: faulting in
// 64 MiB of small pages takes far longer than reading and checking the bytes.
// Null when there is not enough memory.
std::shared_ptr<std::uint8_t[]> dataBuffer(std::uint64_t size) {
    constexpr std::uint64_t kHugePage = 2 * 1024 * 1024;
    void* memory = nullptr;
    if (size >= kHugePage) {
        const std::uint64_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        memory = std::aligned_alloc(kHugePage, rounded);
        if (memory != nullptr) {
            ::madvise(memory, rounded, MADV_HUGEPAGE);
        }
    } else {
        memory = std::malloc(size == 0 ? 1 : size);
    }
    if (memory == nullptr) {
        return nullptr;
    }
    return {static_cast<std::uint8_t*>(memory), [](std::uint8_t* bytes) { std::free(bytes); }};
}

// The second pass, over a file the first found sound: its images, with the
// element bytes in one buffer of their own. Sets the error when memory runs
// short or the file is no longer what the first pass read.
void keepImages(const ByteSource& source, const Survey& survey, std::uint32_t crc,
                DfuseReading& reading) {
    const std::shared_ptr<std::uint8_t[]> data = dataBuffer(survey.dataBytes);
    if (!data) {
        reading.error = formatMessage("not enough memory to hold the file's {} bytes of data",
                                      survey.dataBytes);
        return;
    }
    DfuseFile file;
    file.vendorId = reading.suffix->vendorId;
    file.productId = reading.suffix->productId;
    file.bcdDevice = reading.suffix->bcdDevice;
    const std::uint64_t imagesEnd = source.size() - kSuffixSize;
    ByteCursor cursor(source, source.size() - 4);
    Survey kept;
    const Keeper keeper{file, data.get(), data, survey};
    try {
        file.images.reserve(survey.dataElementCounts.size());
        const std::string error = readImages(cursor, imagesEnd, source.size(), kept, &keeper);
        if (!cursor.error().empty()) {
            reading.error = cursor.error();
            return;
        }
        if (!error.empty() || !cursor.finishCrc() || cursor.crc() != crc || kept != survey) {
            reading.error = cursor.error().empty() ? kFileChanged : cursor.error();
            return;
        }
    } catch (const std::bad_alloc&) {
        reading.error = formatMessage("not enough memory to hold the file's {} elements with data",
                                      survey.dataElements);
        return;
    }
    reading.file = std::move(file);
}

DfuseReading readDfuse(const ByteSource& source) {
    DfuseReading reading;
    const std::uint64_t fileSize = source.size();
    if (fileSize > kLargestDfuseFile) {
        reading.error = formatMessage(
            "the file is {} bytes long, more than the {} MiB that any device this program "
            "updates can hold",
            fileSize, kLargestDfuseFile / (1024 * 1024));
        return reading;
    }
    if (fileSize < kSuffixSize) {
        reading.error = atByte(0, formatMessage("the file is {} bytes long, shorter than a DFU "
                                                "suffix ({} bytes)",
                                                fileSize, kSuffixSize));
        return reading;
    }
    const std::uint64_t suffixStart = fileSize - kSuffixSize;
    std::array<std::uint8_t, kSuffixSize> suffixBytes;
    if (source.readAt(suffixStart, suffixBytes, reading.error) != kSuffixSize) {
        if (reading.error.empty()) {
            reading.error = "the file shrank while being read";
        }
        return reading;
    }
    if (!hasText(suffixBytes, kSuffixSignatureOffset, kSuffixSignature)) {
        reading.error = atByte(suffixStart + kSuffixSignatureOffset,
                               "the DFU suffix signature \"UFD\" is missing");
        return reading;
    }
    DfuSuffix& suffix = reading.suffix.emplace();
    suffix.bcdDevice = readU16(suffixBytes, kSuffixDeviceOffset);
    suffix.productId = readU16(suffixBytes, kSuffixProductOffset);
    suffix.vendorId = readU16(suffixBytes, kSuffixVendorOffset);
    suffix.bcdDfu = readU16(suffixBytes, kSuffixBcdDfuOffset);
    suffix.storedCrc = readU32(suffixBytes, kSuffixCrcOffset);

    const std::uint8_t suffixLength = suffixBytes[kSuffixLengthOffset];
    if (suffixLength != kSuffixSize) {
        reading.error = atByte(suffixStart + kSuffixLengthOffset,
                               formatMessage("the DFU suffix says it is {} bytes long, a DfuSe "
                                             "file's suffix is {} bytes",
                                             suffixLength, kSuffixSize));
        return reading;
    }

    // The layout's faults are told only once the CRC, which covers them,
    // has been found good.
    ByteCursor cursor(source, suffixStart + kSuffixCrcOffset);
    Survey survey;
    const std::string layoutError = readImages(cursor, suffixStart, fileSize, survey, nullptr);
    if (!cursor.error().empty() || !cursor.finishCrc()) {
        reading.error = cursor.error();
        return reading;
    }
    suffix.computedCrc = cursor.crc();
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
    if (!layoutError.empty()) {
        reading.error = layoutError;
        return reading;
    }
    if (survey.elements > 0 && survey.dataBytes == 0) {
        reading.error = formatMessage(
            "the file holds no data: its {} elements are all empty, with nothing to write",
            survey.elements);
        return reading;
    }
    keepImages(source, survey, suffix.computedCrc, reading);
    return reading;
}

}  // namespace

DfuseReading readDfuseFile(std::span<const std::uint8_t> bytes) {
    return readDfuse(ByteSource(bytes));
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
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        reading.error = "not a regular file";
        return reading;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        reading.error = formatMessage("cannot read the file: {}", std::strerror(errno));
        ::close(descriptor);
        return reading;
    }
    reading = readDfuse(ByteSource(descriptor, static_cast<std::uint64_t>(status.st_size)));
    ::close(descriptor);
    return reading;
}

}  // namespace dfuse
