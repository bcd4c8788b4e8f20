// One memory of the virtual device as flash behaves: erased bytes read 0xFF,
// erasing works on whole sectors and programming needs erased bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tools/virtual_device/memory_config.h"

namespace virtual_dfu {

class FlashMemory {
public:
    struct Sector {
        std::uint32_t start = 0;
        std::uint32_t size = 0;
        std::chrono::microseconds eraseTime{0};
    };

    explicit FlashMemory(MemoryConfig config);

    const MemoryConfig& config() const { return config_; }
    std::uint32_t base() const { return config_.baseAddress; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
    // True when every byte of [address, address + length) lies in this memory.
    bool contains(std::uint64_t address, std::uint64_t length = 1) const;

    std::optional<Sector> sectorAt(std::uint32_t address) const;
    std::chrono::microseconds massEraseTime() const;
    std::chrono::microseconds programTime(std::size_t length) const;

    void erase(const Sector& sector);
    void eraseAll();
    bool isErased(std::uint32_t address, std::size_t length) const;
    // The caller has checked the range and that it is erased.
    void program(std::uint32_t address, std::span<const std::uint8_t> data);
    // For a weak cell: the caller has checked the address.
    void flipLowestBit(std::uint32_t address);
    std::span<const std::uint8_t> read(std::uint32_t address, std::size_t length) const;

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    bool replaceBytes(std::span<const std::uint8_t> bytes);

private:
    std::size_t offsetOf(std::uint32_t address) const { return address - config_.baseAddress; }

    MemoryConfig config_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace virtual_dfu
