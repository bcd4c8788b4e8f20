// The update time reckoned sector by sector and block by block.
#include "dfuse/update_estimate.h"

#include <algorithm>
#include <vector>

#include "dfuse/update_contents.h"

namespace dfuse {
namespace {

using Seconds = std::chrono::duration<double>;

Seconds scaled(std::chrono::microseconds perKiB, std::uint64_t bytes) {
    return Seconds(perKiB) * (static_cast<double>(bytes) / 1024.0);
}

std::uint64_t bytesIn(std::span<const BlockToWrite> blocks) {
    std::uint64_t total = 0;
    for (const BlockToWrite& block : blocks) {
        total += block.bytes.size();
    }
    return total;
}

}  // namespace

UpdateEstimate estimateUpdateTime(const OperationPlan& plan, const Comparison& comparison,
                                  UpdateMode mode, bool readsRefused, const FlashTimings& flash) {
    const bool smart = mode == UpdateMode::Smart;
    const double readTime = Seconds(comparison.readTime).count();
    const double bytesPerSecond = comparison.bytesRead > 0 && readTime > 0
                                      ? static_cast<double>(comparison.bytesRead) / readTime
                                      : typicalTransferBytesPerSecond;
    Seconds erase = smart ? Seconds(comparison.readTime) : Seconds(0);
    std::vector<SectorToErase> inPlace;
    for (std::size_t i = 0; i < plan.sectors.size(); ++i) {
        const SectorContent content =
            i < comparison.sectors.size() ? comparison.sectors[i] : SectorContent::Unreadable;
        const bool leftAlone =
            smart && (content == SectorContent::HoldsUpdate || content == SectorContent::Blank);
        if (!leftAlone) {
            erase += std::max(Seconds(flash.leastErase),
                              scaled(flash.erasePerKiB, plan.sectors[i].size));
        }
        if (smart && content == SectorContent::HoldsUpdate) {
            inPlace.push_back(plan.sectors[i]);
        }
    }
    const std::uint64_t written = bytesIn(blocksOutside(plan.blocks, inPlace));
    const Seconds sending(static_cast<double>(written) / bytesPerSecond);
    Seconds write = sending + scaled(flash.programPerKiB, written);
    if (smart && !readsRefused) {
        write += sending;  // reading it back
    }
    return {std::chrono::ceil<std::chrono::milliseconds>(erase),
            std::chrono::ceil<std::chrono::milliseconds>(write)};
}

}  // namespace dfuse
