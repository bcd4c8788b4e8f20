// The reckoning of an update's erase and write from a comparison: what a
// smart update leaves alone, erases, writes and reads back, what a plain one
// does, a device that refuses to read, and the least time of a sector's
// erase. Four sectors of 16 KiB, full of the image's data, and flash timings
// chosen for round figures: an erase 10 ms a KiB and 100 ms at least,
// programming 2 ms a KiB, and 1 MiB read in 1 s, so that 16 KiB cross USB in
// 15.625 ms.
#include <gtest/gtest.h>

#include <vector>

#include "dfuse/update_estimate.h"

namespace dfuse {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using enum SectorContent;

constexpr std::uint32_t kSector = 16 * 1024;
constexpr std::uint16_t kTransferSize = 2048;
constexpr FlashTimings kFlash{microseconds(10000), microseconds(100000), microseconds(2000)};

struct EstimateCase {
    const char* name;
    std::vector<SectorContent> found;
    UpdateMode mode;
    bool readsRefused;
    std::uint64_t bytesRead;  // in 1 s
    FlashTimings flash;
    milliseconds erase;
    milliseconds write;
};

TEST(UpdateEstimate, EachSectorCountsForWhatTheUpdateDoesWithIt) {
    const std::vector<std::uint8_t> bytes(4 * kSector, 0x5A);
    OperationPlan plan;
    plan.operation = OperationErase;
    plan.transferSize = kTransferSize;
    for (std::uint32_t offset = 0; offset < bytes.size(); offset += kSector) {
        plan.sectors.push_back({0x08000000 + offset, kSector});
    }
    for (std::uint32_t offset = 0; offset < bytes.size(); offset += kTransferSize) {
        plan.blocks.push_back(
            {0x08000000 + offset, std::span(bytes).subspan(offset, kTransferSize)});
    }
    const std::uint64_t mebibyte = 1024 * 1024;
    // Per sector: an erase of 160 ms; 15.625 ms to send it, 32 ms to program
    // it and 15.625 ms to read it back, 63.25 ms in all for a smart write.
    // The comparison's reading took 1 s. Figures are rounded up.
    const std::vector<EstimateCase> cases = {
        {"smart, all blank: written and read back, nothing erased",
         {Blank, Blank, Blank, Blank},
         UpdateMode::Smart,
         false,
         mebibyte,
         kFlash,
         milliseconds(1000),
         milliseconds(253)},
        {"smart, all in place: only the comparison's reading",
         {HoldsUpdate, HoldsUpdate, HoldsUpdate, HoldsUpdate},
         UpdateMode::Smart,
         false,
         mebibyte,
         kFlash,
         milliseconds(1000),
         milliseconds(0)},
        {"smart, one sector differs: that one erased, written and read back",
         {HoldsUpdate, Different, HoldsUpdate, HoldsUpdate},
         UpdateMode::Smart,
         false,
         mebibyte,
         kFlash,
         milliseconds(1000 + 160),
         milliseconds(64)},
        {"plain: every sector erased and written, nothing read",
         {HoldsUpdate, HoldsUpdate, HoldsUpdate, HoldsUpdate},
         UpdateMode::Plain,
         false,
         mebibyte,
         kFlash,
         milliseconds(4 * 160),
         milliseconds(191)},  // 4 x 47.625
        {"reads refused: erased and written as plain, sent at the typical USB speed",
         {Unreadable, Unreadable, Unreadable, Unreadable},
         UpdateMode::Smart,
         true,
         0,
         kFlash,
         milliseconds(1000 + 4 * 160),
         milliseconds(128 + 128)},
        {"a sector erased in less than the least time takes the least",
         {Different, Different, Different, Different},
         UpdateMode::Smart,
         false,
         mebibyte,
         FlashTimings{microseconds(1000), microseconds(200000), microseconds(2000)},
         milliseconds(1000 + 4 * 200),
         milliseconds(253)},
    };
    for (const EstimateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Comparison comparison;
        comparison.sectors = c.found;
        comparison.bytesRead = c.bytesRead;
        comparison.readTime = std::chrono::seconds(1);
        const UpdateEstimate estimate =
            estimateUpdateTime(plan, comparison, c.mode, c.readsRefused, c.flash);
        EXPECT_EQ(estimate.erase, c.erase);
        EXPECT_EQ(estimate.write, c.write);
    }
}

}  // namespace
}  // namespace dfuse
