// What a sector holds once an update is in, and the blocks left to write
// once the sectors that hold their bytes are left out, with blocks that
// straddle sectors, overlap each other or lie outside every sector.
#include "dfuse/update_contents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace dfuse {
namespace {

struct Bytes {
    std::vector<std::uint8_t> storage = std::vector<std::uint8_t>(0x1000);
    Bytes() { std::iota(storage.begin(), storage.end(), std::uint8_t{0}); }
    BlockToWrite block(std::uint32_t address, std::size_t from, std::size_t size) const {
        return {address, std::span(storage).subspan(from, size)};
    }
};

TEST(UpdateContentsTest, ASectorHoldsTheBlocksBytesAndErasedBytesElsewhere) {
    const Bytes bytes;
    const std::vector<BlockToWrite> blocks = {
        bytes.block(0x1FF0, 0, 0x20),      // straddles into the sector from before it
        bytes.block(0x2100, 0x40, 0x10),   // inside
        bytes.block(0x2108, 0x80, 0x4),    // overlaps the one before; later in the file, so it wins
        bytes.block(0x23F8, 0xC0, 0x10),   // straddles out of it
        bytes.block(0x3000, 0x100, 0x10),  // elsewhere
    };
    const UpdateContents contents(blocks);
    const std::vector<std::uint8_t> sector = contents.sectorAfterUpdate({0x2000, 0x400});
    ASSERT_EQ(sector.size(), 0x400u);
    std::vector<std::uint8_t> expected(0x400, 0xFF);
    for (std::size_t i = 0; i < 0x10; ++i) {
        expected[i] = static_cast<std::uint8_t>(0x10 + i);
        expected[0x100 + i] = static_cast<std::uint8_t>(0x40 + i);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        expected[0x108 + i] = static_cast<std::uint8_t>(0x80 + i);
    }
    for (std::size_t i = 0; i < 8; ++i) {
        expected[0x3F8 + i] = static_cast<std::uint8_t>(0xC0 + i);
    }
    EXPECT_EQ(sector, expected);
    EXPECT_EQ(contents.sectorAfterUpdate({0x4000, 0x10}), std::vector<std::uint8_t>(0x10, 0xFF));
}

struct OutsideCase {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::size_t>> blocks;  // address, size
    std::vector<SectorToErase> sectors;
    std::vector<std::pair<std::uint32_t, std::size_t>> pieces;
};

TEST(UpdateContentsTest, BlocksOutsideKeepsWhatNoSectorCovers) {
    const std::vector<OutsideCase> cases = {
        {"no sector left out",
         {{0x1000, 0x800}, {0x1800, 0x800}},
         {},
         {{0x1000, 0x800}, {0x1800, 0x800}}},
        {"a whole sector left out",
         {{0x1000, 0x800}, {0x1800, 0x800}, {0x2000, 0x800}},
         {{0x1000, 0x1000}},
         {{0x2000, 0x800}}},
        {"a block cut at the start of a sector",
         {{0x1C00, 0x800}},
         {{0x2000, 0x1000}},
         {{0x1C00, 0x400}}},
        {"a block cut at the end of a sector",
         {{0x1C00, 0x800}},
         {{0x1000, 0x1000}},
         {{0x2000, 0x400}}},
        {"a block around a small sector",
         {{0x1000, 0x800}},
         {{0x1200, 0x100}, {0x1400, 0x100}},
         {{0x1000, 0x200}, {0x1300, 0x100}, {0x1500, 0x300}}},
        {"file order kept",
         {{0x5000, 0x10}, {0x1000, 0x10}},
         {{0x3000, 0x1000}},
         {{0x5000, 0x10}, {0x1000, 0x10}}},
    };
    const Bytes bytes;
    for (const OutsideCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BlockToWrite> blocks;
        std::size_t from = 0;
        for (const auto& [address, size] : c.blocks) {
            blocks.push_back(bytes.block(address, from, size));
            from += size;
        }
        const std::vector<BlockToWrite> pieces = blocksOutside(blocks, c.sectors);
        std::vector<std::pair<std::uint32_t, std::size_t>> found;
        for (const BlockToWrite& piece : pieces) {
            found.emplace_back(piece.address, piece.bytes.size());
            // Each piece still carries the bytes meant for its addresses.
            const auto owner = std::ranges::find_if(blocks, [&](const BlockToWrite& b) {
                return piece.address >= b.address &&
                       piece.address + piece.bytes.size() <= b.address + b.bytes.size();
            });
            ASSERT_NE(owner, blocks.end());
            EXPECT_EQ(piece.bytes.data(), owner->bytes.data() + (piece.address - owner->address));
        }
        EXPECT_EQ(found, c.pieces);
    }
}

}  // namespace
}  // namespace dfuse
