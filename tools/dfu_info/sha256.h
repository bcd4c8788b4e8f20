// SHA-256 (FIPS 180-4), so the inspection tool can fingerprint element
// contents without pulling in a cryptography library.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace dfu_info {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// Lower-case hex, as sha256sum prints it.
std::string hexOf(const Sha256Digest& digest);

}  // namespace dfu_info
