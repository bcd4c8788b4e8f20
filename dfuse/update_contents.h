// What memory holds once an update is in, worked out from the blocks of a
// plan, for the smart update: the bytes a sector must hold, and the blocks
// still to write once the sectors that already hold their bytes are left out.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dfuse/operation_plan.h"

namespace dfuse {

class UpdateContents {
public:
    // The blocks must outlive the object.
    explicit UpdateContents(std::span<const BlockToWrite> blocks);

    // What the sector holds after a plain erase and write: the blocks' bytes
    // where they have data, 0xFF everywhere else. Where blocks overlap, the
    // later one in file order wins.
    std::vector<std::uint8_t> sectorAfterUpdate(const SectorToErase& sector) const;

private:
    std::span<const BlockToWrite> blocks_;
    std::vector<std::size_t> byAddress_;  // indexes into blocks_, by start address
    std::uint32_t longestBlock_ = 0;
};

// The parts of the blocks that lie in none of the sectors, in the blocks'
// order: a block that a sector cuts through loses the part inside it. The
// sectors must be in address order and must not overlap.
std::vector<BlockToWrite> blocksOutside(std::span<const BlockToWrite> blocks,
                                        std::span<const SectorToErase> sectors);

}  // namespace dfuse
