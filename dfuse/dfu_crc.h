// The checksum that closes every DFU file: CRC-32 (polynomial 0x04C11DB7,
// reflected) with the register starting at all ones and no final inversion,
// over every byte before the checksum field.
#pragma once

#include <cstdint>
#include <span>

namespace dfuse {

inline constexpr std::uint32_t kDfuCrcInitial = 0xFFFFFFFFu;

// Continues a running checksum over more bytes; start from kDfuCrcInitial.
std::uint32_t updateDfuCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes);

inline std::uint32_t dfuCrc(std::span<const std::uint8_t> bytes) {
    return updateDfuCrc(kDfuCrcInitial, bytes);
}

}  // namespace dfuse
