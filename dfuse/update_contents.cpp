// Sector contents and the blocks left to write, from a plan's blocks.
#include "dfuse/update_contents.h"

#include <algorithm>
#include <numeric>

namespace dfuse {

// Sorts indexes and leaves the blocks alone, because file order is still needed to settle
// overlaps.
UpdateContents::UpdateContents(std::span<const BlockToWrite> blocks)
    : blocks_(blocks), byAddress_(blocks.size()) {
    std::iota(byAddress_.begin(), byAddress_.end(), std::size_t{0});
    std::ranges::stable_sort(byAddress_, {},
                             [this](std::size_t index) { return blocks_[index].address; });
    for (const BlockToWrite& block : blocks_) {
        longestBlock_ = std::max(longestBlock_, static_cast<std::uint32_t>(block.bytes.size()));
    }
}

// With a longest block of 0x400 and a sector at 0x1000, the search starts at 0xC00: a block at
// 0xBFF ends at 0xFFF at the latest and cannot reach the sector.
std::vector<std::uint8_t> UpdateContents::sectorAfterUpdate(const SectorToErase& sector) const {
    std::vector<std::uint8_t> bytes(sector.size, kErased);
    // No block starting further back than the longest one can reach the sector.
    const std::uint64_t earliest =
        sector.address > longestBlock_ ? std::uint64_t{sector.address} - longestBlock_ : 0;
    auto index = std::ranges::partition_point(
        byAddress_, [&](std::size_t i) { return blocks_[i].address < earliest; });
    std::vector<std::size_t> touching;
    for (; index != byAddress_.end() && blocks_[*index].address < endOf(sector); ++index) {
        // A short block may start after the earliest address and still end before the sector.
        if (endOf(blocks_[*index]) > sector.address) {
            touching.push_back(*index);
        }
    }
    std::ranges::sort(touching);  // file order, so that a later block wins
    for (const std::size_t i : touching) {
        const BlockToWrite& block = blocks_[i];
        // Clips the block to the sector. The sums are 64-bit, so an end at the top of the 32-bit
        // address space does not wrap to zero.
        const std::uint64_t from = std::max<std::uint64_t>(block.address, sector.address);
        const std::uint64_t to = std::min(endOf(block), endOf(sector));
        std::copy(block.bytes.begin() + static_cast<std::ptrdiff_t>(from - block.address),
                  block.bytes.begin() + static_cast<std::ptrdiff_t>(to - block.address),
                  bytes.begin() + static_cast<std::ptrdiff_t>(from - sector.address));
    }
    return bytes;
}

// A block 0x100 to 0x500 with a sector 0x200 to 0x300 gives the pieces 0x100 to 0x200 and 0x300 to
// 0x500. The pieces view the blocks' bytes without copying, so those must outlive the result.
std::vector<BlockToWrite> blocksOutside(std::span<const BlockToWrite> blocks,
                                        std::span<const SectorToErase> sectors) {
    std::vector<BlockToWrite> pieces;
    const auto keep = [&](const BlockToWrite& block, std::uint64_t from, std::uint64_t to) {
        // Drops empty and reversed ranges, which arise when a sector starts before the block or
        // ends beyond it.
        if (from < to) {
            pieces.push_back({static_cast<std::uint32_t>(from),
                              block.bytes.subspan(from - block.address, to - from)});
        }
    };
    for (const BlockToWrite& block : blocks) {
        auto sector = std::ranges::partition_point(
            sectors, [&](const SectorToErase& s) { return endOf(s) <= block.address; });
        std::uint64_t next = block.address;
        for (; sector != sectors.end() && sector->address < endOf(block); ++sector) {
            keep(block, next, sector->address);
            next = std::max(next, endOf(*sector));
        }
        keep(block, next, endOf(block));
    }
    return pieces;
}

}  // namespace dfuse
