// The byte layout of a DfuSe file, shared by the reader and the writer: the
// DfuSe prefix, per target a target prefix followed by its elements (each an
// address and a size before its bytes), and the DFU suffix. All fields are
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dfuse::format {

inline constexpr std::string_view kPrefixSignature = "DfuSe";
inline constexpr std::uint8_t kPrefixVersion = 0x01;
// signature, version, size of everything before the suffix, target count
inline constexpr std::size_t kPrefixSize = 5 + 1 + 4 + 1;
inline constexpr std::size_t kPrefixImageSizeOffset = 6;
inline constexpr std::size_t kPrefixTargetCountOffset = 10;

inline constexpr std::string_view kTargetSignature = "Target";
inline constexpr std::size_t kTargetNameSize = 255;
// signature, alternate setting, named flag (32-bit), name, size of the
// elements that follow, element count
inline constexpr std::size_t kTargetPrefixSize = 6 + 1 + 4 + kTargetNameSize + 4 + 4;
inline constexpr std::size_t kTargetAlternateOffset = 6;
inline constexpr std::size_t kTargetNamedOffset = 7;
inline constexpr std::size_t kTargetNameOffset = 11;
inline constexpr std::size_t kTargetSizeOffset = 266;
inline constexpr std::size_t kTargetElementCountOffset = 270;

inline constexpr std::size_t kElementHeaderSize = 4 + 4;  // address, size

inline constexpr std::size_t kSuffixSize = 16;
inline constexpr std::uint16_t kBcdDfu = 0x011A;
// The signature "DFU" is stored with its last byte first.
inline constexpr std::string_view kSuffixSignature = "UFD";
inline constexpr std::size_t kSuffixDeviceOffset = 0;
inline constexpr std::size_t kSuffixProductOffset = 2;
inline constexpr std::size_t kSuffixVendorOffset = 4;
inline constexpr std::size_t kSuffixBcdDfuOffset = 6;
inline constexpr std::size_t kSuffixSignatureOffset = 8;
inline constexpr std::size_t kSuffixLengthOffset = 11;
inline constexpr std::size_t kSuffixCrcOffset = 12;

}  // namespace dfuse::format
