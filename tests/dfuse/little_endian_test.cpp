// The one reader and writer of little-endian fields: byte order, widths,
// offsets, and top bits that must not turn into a sign.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "dfuse/little_endian.h"

namespace dfuse {
namespace {

// The last two bytes have their top bit set. The three "top bit" cases end exactly on the last
// byte, so they check both the sign and the end of the range.
constexpr std::array<std::uint8_t, 6> kBytes{0x11, 0x22, 0x33, 0x44, 0xFE, 0xFF};

struct ReadCase {
    const char* name;
    // readU24 and readU32 fit this pointer as they are; readU16 goes through a lambda that widens
    // its result to 32 bits.
    std::uint32_t (*read)(std::span<const std::uint8_t>, std::size_t);
    std::size_t at;
    std::uint32_t expected;
};

TEST(LittleEndian, ReadsTheLowestByteFirstAtAnyOffset) {
    const std::vector<ReadCase> cases = {
        {"u16 at 0", [](auto b, auto at) -> std::uint32_t { return readU16(b, at); }, 0, 0x2211},
        {"u16 top bit", [](auto b, auto at) -> std::uint32_t { return readU16(b, at); }, 4, 0xFFFE},
        {"u24 at 1", readU24, 1, 0x443322},
        {"u24 top bit", readU24, 3, 0xFFFE44},
        {"u32 at 0", readU32, 0, 0x44332211},
        {"u32 top bit", readU32, 2, 0xFFFE4433},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(c.read(kBytes, c.at), c.expected) << c.name;
    }
}

TEST(LittleEndian, WritesAndAppendsWhatItReads) {
    std::array<std::uint8_t, 6> bytes{};
    // Offset 1 leaves one byte free on either side, and both must still be zero afterwards.
    writeU32(bytes, 1, 0xFEDCBA98);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 6>{0x00, 0x98, 0xBA, 0xDC, 0xFE, 0x00}));
    EXPECT_EQ(readU32(bytes, 1), 0xFEDCBA98u);

    // Starting with one byte shows that appending keeps what is there: the 16-bit field lands at
    // 1, the 32-bit one at 1 + 2 = 3.
    std::vector<std::uint8_t> out{0xAA};
    appendU16(out, 0x8001);
    appendU32(out, 0x80000102);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xAA, 0x01, 0x80, 0x02, 0x01, 0x00, 0x80}));
    EXPECT_EQ(readU16(out, 1), 0x8001);
    EXPECT_EQ(readU32(out, 3), 0x80000102u);
}

}  // namespace
}  // namespace dfuse
