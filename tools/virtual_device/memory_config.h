// The memories the virtual device exposes, one per alternate setting, and the
// layout string each one reports as its interface string, for example
// "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace virtual_dfu {

// A run of equal sectors; every sector is readable, erasable and writable.
struct SectorGroup {
    std::uint32_t count = 0;
    std::uint32_t sectorSize = 0;            // bytes
    std::chrono::microseconds eraseTime{0};  // one sector, at speed factor 1
};

struct MemoryConfig {
    std::string name;  // verbatim, with the padding the layout string shows: "Internal Flash  "
    std::uint32_t baseAddress = 0;
    std::vector<SectorGroup> sectorGroups;
    std::chrono::microseconds programTimePerKiB{0};  // at speed factor 1
};

// Alternate setting 0: 1 MiB internal flash (firmware); 1: 16 MiB serial flash
// (camera database and voice prompts), with datasheet-like timings.
std::vector<MemoryConfig> defaultMemories();

std::uint32_t memorySize(const MemoryConfig& memory);
// "@" name "/0x%08X/" then "NN*SSSU" per group (U = K, M or space for bytes) and "g".
std::string layoutString(const MemoryConfig& memory);

}  // namespace virtual_dfu
