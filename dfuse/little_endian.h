// Numbers in byte buffers, least significant byte first: the order of every
// multi-byte field in USB requests and descriptors, in DFU status answers and
// in the DfuSe file format. The caller has checked that the bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dfuse {

// The `width` bytes from bytes[at] on, bytes[at] the lowest (width at most 4).
constexpr std::uint32_t readLittleEndian(std::span<const std::uint8_t> bytes, std::size_t at,
                                         std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = value << 8 | bytes[at + i];
    }
    return value;
}

constexpr std::uint16_t readU16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(readLittleEndian(bytes, at, 2));
}

// The DFU status answer's poll timeout is three bytes wide.
constexpr std::uint32_t readU24(std::span<const std::uint8_t> bytes, std::size_t at) {
    return readLittleEndian(bytes, at, 3);
}

constexpr std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return readLittleEndian(bytes, at, 4);
}

// Puts the low `width` bytes of value at bytes[at], lowest first.
constexpr void writeLittleEndian(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value,
                                 std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> 8 * i);
    }
}

constexpr void writeU32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    writeLittleEndian(bytes, at, value, 4);
}

inline void appendU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.resize(out.size() + 2);
    writeLittleEndian(out, out.size() - 2, value, 2);
}

inline void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.resize(out.size() + 4);
    writeU32(out, out.size() - 4, value);
}

}  // namespace dfuse
