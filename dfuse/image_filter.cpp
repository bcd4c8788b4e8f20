// The filter behind STDFUFILES_FilterImageForOperation: first every element
// is walked sector by sector through the memory's layout, which both checks
// that it fits and finds the sectors it touches; then the plan is made.
#include "dfuse/image_filter.h"

#include <algorithm>

#include "dfuse/message_format.h"

namespace dfuse {
namespace {

// The end is exclusive, so a group with no sectors or a sector size of 0 holds no address. That
// keeps walkSectors from dividing by a zero size. Null means the address lies before, between or
// after the groups.
const SectorGroup* groupHolding(const MappingElementContents& memory, std::uint64_t address) {
    for (const SectorGroup& group : memory.sectorGroups()) {
        if (address >= group.address && address < group.end()) {
            return &group;
        }
    }
    return nullptr;
}

std::string memoryName(const MappingElementContents& memory) {
    return formatMessage("\"{}\" (alternate setting {})", memory.nameView(),
                         static_cast<unsigned>(memory.alternateSetting));
}

// Collects the erasable sectors the image touches; returns an error when a
// byte lies outside the memory or on a sector that cannot be written.
std::string walkSectors(const DfuseImage& image, const MappingElementContents& memory,
                        std::vector<SectorToErase>& erasable) {
    for (std::size_t index = 0; index < image.elements.size(); ++index) {
        const DfuseElement& element = image.elements[index];
        // Summed in 64 bits: 0x20 bytes at 0xFFFFFFF0 end at 0x100000010, where 32 bits would wrap
        // to 0x10 and the loop would check nothing. An empty element passes unchecked.
        const std::uint64_t end = std::uint64_t{element.address} + element.bytes.size();
        std::uint64_t next = element.address;
        while (next < end) {
            const SectorGroup* group = groupHolding(memory, next);
            if (group == nullptr) {
                return formatMessage(
                    "element {} ({} bytes at {}) does not fit the memory {}: byte {} lies "
                    "outside it",
                    index, element.bytes.size(), hex(element.address, 8), memoryName(memory),
                    hex(next, 8));
            }
            // Rounds down to the sector's start, counted from the group's start: with a group at
            // 0x08000000 of 0x4000-byte sectors, 0x08005000 gives 0x08004000.
            const std::uint64_t sector =
                group->address + (next - group->address) / group->size * group->size;
            // Refused for an erase as well, before any plan exists.
            if ((group->access & SectorWriteable) == 0) {
                return formatMessage(
                    "element {} ({} bytes at {}) touches the sector at {} of the memory {}, "
                    "which cannot be written",
                    index, element.bytes.size(), hex(element.address, 8), hex(sector, 8),
                    memoryName(memory));
            }
            // A sector that can be written but not erased is no error; it is just left out of the
            // list.
            if ((group->access & SectorErasable) != 0) {
                erasable.push_back({static_cast<std::uint32_t>(sector), group->size});
            }
            // Steps to the next sector's start, not one sector size on from next, so an element
            // starting mid-sector skips none. This always moves forward, because next lies inside
            // the sector.
            next = std::min(end, sector + group->size);
        }
    }
    return {};
}

}  // namespace

// The image must not be null. The result holds either a plan and an empty error, or no plan and
// the reason.
PlanResult planOperation(const std::shared_ptr<const DfuseImage>& image,
                         const MappingElementContents& memory, std::uint32_t operation) {
    if (operation != OperationErase && operation != OperationUpgrade) {
        return {nullptr, formatMessage("operation {} is neither an erase nor a write", operation)};
    }
    if (image->alternateSetting != memory.alternateSetting) {
        return {nullptr,
                formatMessage("the image is for alternate setting {}, not for the memory {}",
                              static_cast<unsigned>(image->alternateSetting), memoryName(memory))};
    }
    auto plan = std::make_shared<OperationPlan>();
    plan->operation = operation;
    plan->alternateSetting = memory.alternateSetting;
    plan->transferSize = memory.transferSize;
    // The blocks made below are views into the image's bytes, so the plan refers to the image they
    // come from.
    plan->image = image;

    std::string error = walkSectors(*image, memory, plan->sectors);
    if (!error.empty()) {
        return {nullptr, std::move(error)};
    }
    auto& sectors = plan->sectors;
    // Elements may come in any address order and may share a sector. Sorting puts equal addresses
    // side by side, which unique needs, as it drops only neighbouring duplicates.
    std::sort(sectors.begin(), sectors.end(),
              [](const auto& a, const auto& b) { return a.address < b.address; });
    sectors.erase(std::unique(sectors.begin(), sectors.end(),
                              [](const auto& a, const auto& b) { return a.address == b.address; }),
                  sectors.end());
    // A step of 0 would keep the block loop below from ever ending. An erase needs only the
    // sectors, so it gets its plan without blocks.
    if (memory.transferSize == 0) {
        if (operation == OperationErase) {
            return {std::move(plan), {}};
        }
        return {nullptr,
                formatMessage("the memory {} reported no transfer size", memoryName(memory))};
    }
    for (const DfuseElement& element : image->elements) {
        // Each element is cut on its own, so no block spans two of them: 5000 bytes at a transfer
        // size of 2048 give blocks of 2048, 2048 and 904.
        for (std::size_t offset = 0; offset < element.bytes.size(); offset += memory.transferSize) {
            const std::size_t length =
                std::min<std::size_t>(memory.transferSize, element.bytes.size() - offset);
            plan->blocks.push_back({static_cast<std::uint32_t>(element.address + offset),
                                    element.bytes.subspan(offset, length)});
        }
    }
    return {std::move(plan), {}};
}

}  // namespace dfuse
