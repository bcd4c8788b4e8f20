// A DfuSe file's bytes read front to back through a small buffer, from an
// open file or from bytes in memory, with the CRC of every byte passed kept
// on the way: a file is checked without ever being held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dfuse {

// Where the bytes are: an open file of a known size, or bytes in memory.
class ByteSource {
public:
    explicit ByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes), size_(bytes.size()) {}
    ByteSource(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}

    std::uint64_t size() const { return size_; }

    // Copies the bytes at offset into `into`, as many as there are; sets
    // error and gives 0 when the file cannot be read.
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into,
                       std::string& error) const;

private:
    int descriptor_ = -1;
    std::span<const std::uint8_t> bytes_;
    std::uint64_t size_ = 0;
};

class ByteCursor {
public:
    // From the source's first byte; the CRC covers the bytes before crcEnd.
    ByteCursor(const ByteSource& source, std::uint64_t crcEnd);

    // The next into.size() bytes, copied into `into`; false when they cannot
    // be had, and error() says why.
    bool take(std::span<std::uint8_t> into);
    bool skip(std::uint64_t count);
    // Passes every byte up to crcEnd, so that crc() covers them all.
    bool finishCrc() { return skip(crcEnd_ > offset_ ? crcEnd_ - offset_ : 0); }

    std::uint64_t offset() const { return offset_; }
    std::uint32_t crc() const { return crc_; }
    const std::string& error() const { return error_; }

private:
    // Reads the next bytes from the source into `into`; how many, 0 when
    // none could be read (error_ then says why).
    std::size_t load(std::span<std::uint8_t> into);
    // The buffered bytes not yet passed, refilled when none are left.
    std::span<const std::uint8_t> available();

    const ByteSource& source_;
    const std::uint64_t crcEnd_;
    std::vector<std::uint8_t> buffer_;
    std::size_t bufferUsed_ = 0;
    std::size_t bufferFilled_ = 0;
    std::uint64_t offset_ = 0;
    std::uint32_t crc_;
    std::string error_;
};

}  // namespace dfuse
