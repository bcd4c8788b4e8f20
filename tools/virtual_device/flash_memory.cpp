// Flash behaviour of one memory: sector lookup, erase, erase check, programming.
#include "tools/virtual_device/flash_memory.h"

#include <algorithm>

namespace virtual_dfu {

namespace {
// Models one memory as a byte vector whose index 0 stands for the base address, with sector sizes
// and times taken from its configuration. The methods that read or change bytes by address do no
// range check, so callers go through contains() or sectorAt() first. Times are merely calculated
// here; nothing waits.
constexpr std::uint8_t kErased = 0xFF;
}

// The size is computed from config_, not from the moved-from parameter, which relies on config_
// being declared before bytes_.
FlashMemory::FlashMemory(MemoryConfig config)
    : config_(std::move(config)), bytes_(memorySize(config_), kErased) {}

bool FlashMemory::contains(std::uint64_t address, std::uint64_t length) const {
    // Comparing length with the size first keeps the subtraction below from wrapping, and no sum
    // of address and length is formed that could overflow.
    return address >= config_.baseAddress && length <= bytes_.size() &&
           address - config_.baseAddress <= bytes_.size() - length;
}

std::optional<FlashMemory::Sector> FlashMemory::sectorAt(std::uint32_t address) const {
    if (!contains(address)) {
        return std::nullopt;
    }
    std::uint32_t start = config_.baseAddress;
    for (const SectorGroup& group : config_.sectorGroups) {
        const std::uint64_t groupEnd =
            std::uint64_t{start} + std::uint64_t{group.count} * group.sectorSize;
        // For the default internal flash, 0x08012345 lies past the first group, which ends at
        // 0x08010000, so the second group returns its 64 KiB sector at 0x08010000.
        if (address < groupEnd) {
            const std::uint32_t index = (address - start) / group.sectorSize;
            return Sector{start + index * group.sectorSize, group.sectorSize, group.eraseTime};
        }
        start = static_cast<std::uint32_t>(groupEnd);
    }
    return std::nullopt;
}

std::chrono::microseconds FlashMemory::massEraseTime() const {
    std::chrono::microseconds total{0};
    for (const SectorGroup& group : config_.sectorGroups) {
        total += group.eraseTime * group.count;
    }
    return total;
}

std::chrono::microseconds FlashMemory::programTime(std::size_t length) const {
    // Multiplies before dividing to keep precision: 100 bytes at 4000 microseconds per KiB give
    // 390, where dividing first would give 300.
    return config_.programTimePerKiB * static_cast<std::int64_t>(length) / 1024;
}

void FlashMemory::erase(const Sector& sector) {
    std::fill_n(bytes_.begin() + offsetOf(sector.start), sector.size, kErased);
}

void FlashMemory::eraseAll() {
    std::fill(bytes_.begin(), bytes_.end(), kErased);
}

bool FlashMemory::isErased(std::uint32_t address, std::size_t length) const {
    const auto first = bytes_.begin() + offsetOf(address);
    return std::all_of(first, first + length, [](std::uint8_t byte) { return byte == kErased; });
}

void FlashMemory::program(std::uint32_t address, std::span<const std::uint8_t> data) {
    std::copy(data.begin(), data.end(), bytes_.begin() + offsetOf(address));
}

void FlashMemory::flipLowestBit(std::uint32_t address) {
    bytes_[offsetOf(address)] ^= 0x01;
}

// A view into the live bytes, not a copy: later erases and writes show through it.
std::span<const std::uint8_t> FlashMemory::read(std::uint32_t address, std::size_t length) const {
    return std::span<const std::uint8_t>(bytes_).subspan(offsetOf(address), length);
}

bool FlashMemory::replaceBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != bytes_.size()) {
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
    return true;
}

}  // namespace virtual_dfu
