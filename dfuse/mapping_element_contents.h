// The inside of a MappingElement: one memory of the device as its memory
// layout string describes it. A plain value with no pointers, since the
// protocol half of the library copies mapping elements around as bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

#include "dfuse/dfuse.h"

namespace dfuse {

// The type letter's bits in the memory layout string.
enum SectorAccess : std::uint8_t {
    SectorReadable = 1u << 0,
    SectorErasable = 1u << 1,
    SectorWriteable = 1u << 2,
};

// `count` sectors of `size` bytes each, back to back from `address`.
struct [[gnu::packed]] SectorGroup {
    std::uint32_t address;
    std::uint16_t count;
    std::uint32_t size;
    std::uint8_t access;  // SectorAccess bits

    std::uint64_t end() const { return std::uint64_t{address} + std::uint64_t{count} * size; }
};

inline constexpr std::size_t kMaxSectorGroups = 18;
inline constexpr std::size_t kMappingNameSize = 67;  // with its terminating NUL

struct [[gnu::packed]] MappingElementContents {
    std::uint8_t alternateSetting;
    std::uint16_t transferSize;
    char name[kMappingNameSize];  // NUL-terminated, cut short if longer
    std::uint8_t groupCount;      // 0 when the layout could not be read
    SectorGroup groups[kMaxSectorGroups];

    // Both stay within the element even if its bytes were never parsed, and
    // both are views, so a temporary element cannot give them.
    std::string_view nameView() const& { return {name, strnlen(name, kMappingNameSize)}; }
    std::string_view nameView() const&& = delete;
    std::span<const SectorGroup> sectorGroups() const& {
        return {groups, groupCount < kMaxSectorGroups ? groupCount : kMaxSectorGroups};
    }
    std::span<const SectorGroup> sectorGroups() const&& = delete;
};

static_assert(sizeof(SectorGroup) == 11);
static_assert(sizeof(MappingElementContents) == DFU_MAPPING_ELEMENT_SIZE);
static_assert(std::is_trivially_copyable_v<MappingElementContents>);

inline MappingElementContents contentsOf(const MappingElement& element) {
    return std::bit_cast<MappingElementContents>(element);
}

inline MappingElement mappingElementOf(const MappingElementContents& contents) {
    return std::bit_cast<MappingElement>(contents);
}

}  // namespace dfuse
