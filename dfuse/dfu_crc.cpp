// Table-driven CRC-32, eight bytes per step, so that checking a large update
// file costs little next to reading it.
#include "dfuse/dfu_crc.h"

#include <array>
#include <cstring>

namespace dfuse {
namespace {

// The polynomial 0x04C11DB7 with its bits in reverse order, which is why the register shifts right
// and the lowest bit is tested.
constexpr std::uint32_t kReflectedPolynomial = 0xEDB88320u;

using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables makeTables() {
    CrcTables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) ? (crc >> 1) ^ kReflectedPolynomial : crc >> 1;
        }
        // The effect of one byte on a zero register. Byte 0x80 shifts down to 1 in seven rounds,
        // and the eighth turns it into 0xEDB88320.
        tables[0][byte] = crc;
    }
    for (std::size_t byte = 0; byte < 256; ++byte) {
        for (std::size_t slice = 1; slice < 8; ++slice) {
            const std::uint32_t previous = tables[slice - 1][byte];
            // Moves the previous slice on by one zero byte, so tables[n][byte] is the effect of a
            // byte with n more bytes after it.
            tables[slice][byte] = (previous >> 8) ^ tables[0][previous & 0xFFu];
        }
    }
    return tables;
}

constexpr CrcTables kTables = makeTables();

}  // namespace

std::uint32_t updateDfuCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* next = bytes.data();
    std::size_t left = bytes.size();
    while (left >= 8) {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        std::memcpy(&low, next, 4);
        std::memcpy(&high, next + 4, 4);
        // The register is four bytes wide, so it mixes into the first four input bytes only. The
        // first byte has seven after it and so uses table 7; the last uses table 0.
        low ^= crc;
        crc = kTables[7][low & 0xFFu] ^ kTables[6][(low >> 8) & 0xFFu] ^
              kTables[5][(low >> 16) & 0xFFu] ^ kTables[4][low >> 24] ^ kTables[3][high & 0xFFu] ^
              kTables[2][(high >> 8) & 0xFFu] ^ kTables[1][(high >> 16) & 0xFFu] ^
              kTables[0][high >> 24];
        next += 8;
        left -= 8;
    }
    // The remaining zero to seven bytes go one at a time: 20 bytes take two steps of eight and
    // four single ones.
    while (left-- > 0) {
        crc = (crc >> 8) ^ kTables[0][(crc ^ *next++) & 0xFFu];
    }
    return crc;
}

}  // namespace dfuse
