// Buffered reading with a running CRC. Large takes that find the buffer
// empty go straight into their destination, so the element bytes that a
// file's reading keeps are copied once.
#include "dfuse/byte_cursor.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dfuse/dfu_crc.h"
#include "dfuse/message_format.h"

namespace dfuse {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

std::size_t ByteSource::readAt(std::uint64_t offset, std::span<std::uint8_t> into,
                               std::string& error) const {
    if (offset >= size_) {
        return 0;
    }
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size_ - offset));
    if (descriptor_ < 0) {
        std::memcpy(into.data(), bytes_.data() + offset, wanted);
        return wanted;
    }
    for (;;) {
        const ssize_t got = ::pread(descriptor_, into.data(), wanted, static_cast<off_t>(offset));
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            error = formatMessage("cannot read the file: {}", std::strerror(errno));
            return 0;
        }
    }
}

ByteCursor::ByteCursor(const ByteSource& source, std::uint64_t crcEnd)
    : source_(source), crcEnd_(crcEnd), buffer_(kBufferSize), crc_(kDfuCrcInitial) {}

// Each byte is read from the source once, so each is counted into the CRC
// once, a buffer at a time rather than a field at a time.
std::size_t ByteCursor::load(std::span<std::uint8_t> into) {
    const std::size_t got = source_.readAt(offset_, into, error_);
    if (got == 0) {
        if (error_.empty()) {
            error_ = formatMessage("the file shrank to {} bytes while being read", offset_);
        }
        return 0;
    }
    if (offset_ < crcEnd_) {
        const auto counted = std::min<std::uint64_t>(got, crcEnd_ - offset_);
        crc_ = updateDfuCrc(crc_, into.first(static_cast<std::size_t>(counted)));
    }
    return got;
}

std::span<const std::uint8_t> ByteCursor::available() {
    if (bufferUsed_ == bufferFilled_ && error_.empty()) {
        bufferUsed_ = 0;
        bufferFilled_ = load(buffer_);
    }
    return std::span<const std::uint8_t>(buffer_).subspan(bufferUsed_, bufferFilled_ - bufferUsed_);
}

bool ByteCursor::take(std::span<std::uint8_t> into) {
    while (!into.empty()) {
        std::size_t used = 0;
        if (bufferUsed_ == bufferFilled_ && into.size() >= buffer_.size()) {
            used = load(into);
        } else {
            const std::span<const std::uint8_t> bytes = available();
            used = std::min(bytes.size(), into.size());
            std::memcpy(into.data(), bytes.data(), used);
            bufferUsed_ += used;
        }
        if (used == 0) {
            return false;
        }
        offset_ += used;
        into = into.subspan(used);
    }
    return true;
}

bool ByteCursor::skip(std::uint64_t count) {
    while (count > 0) {
        const std::span<const std::uint8_t> bytes = available();
        if (bytes.empty()) {
            return false;
        }
        const auto used = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), count));
        bufferUsed_ += used;
        offset_ += used;
        count -= used;
    }
    return true;
}

}  // namespace dfuse
