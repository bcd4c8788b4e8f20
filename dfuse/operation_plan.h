// What filtering an image for an operation leaves behind for the operation to
// carry out: the sectors to erase, or the blocks to write. The file half of
// the library makes plans; the protocol half carries them out.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dfuse/dfuse.h"
#include "dfuse/dfuse_image.h"

namespace dfuse {

struct SectorToErase {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
};

// Never longer than the memory's transfer size.
struct BlockToWrite {
    std::uint32_t address = 0;
    std::span<const std::uint8_t> bytes;
};

// One past the last address each covers.
inline std::uint64_t endOf(const SectorToErase& sector) {
    return std::uint64_t{sector.address} + sector.size;
}

inline std::uint64_t endOf(const BlockToWrite& block) {
    return std::uint64_t{block.address} + block.bytes.size();
}

// What every byte of an erased sector reads.
inline constexpr std::uint8_t kErased = 0xFF;

// Both operations get the whole picture, since a smart update compares the
// sectors with the blocks before it erases or writes.
struct OperationPlan {
    std::uint32_t operation = 0;  // OperationErase or OperationUpgrade
    std::uint8_t alternateSetting = 0;
    std::uint16_t transferSize = 0;
    // The erasable sectors the image touches, in address order, each once.
    std::vector<SectorToErase> sectors;
    // The image's bytes in file order; none when the memory reported no
    // transfer size (an erase needs none).
    std::vector<BlockToWrite> blocks;
    // The image the plan was made from: it keeps the bytes that blocks point
    // into, and an image and its duplicates share it.
    std::shared_ptr<const DfuseImage> image;
};

struct PlanResult {
    std::shared_ptr<const OperationPlan> plan;  // null on failure
    std::string error;                          // plain words, when plan is null
    bool misfit = false;  // operationPlanFor: a filter refused the image, the file is at fault
};

}  // namespace dfuse
