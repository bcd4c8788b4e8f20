// The default memories and the layout strings generated from a memory's shape.
#include "tools/virtual_device/memory_config.h"

#include <cstdio>

namespace virtual_dfu {

using std::chrono::milliseconds;

// Describes memories as runs of equal sectors and derives their total size and DfuSe layout text
// from those runs, so that size and text can't disagree with the sector table. The order of the
// default list sets the alternate setting numbers.
std::vector<MemoryConfig> defaultMemories() {
    constexpr std::uint32_t KiB = 1024;
    return {
        MemoryConfig{"Internal Flash  ",
                     0x08000000,
                     {{4, 16 * KiB, milliseconds(250)},
                      {1, 64 * KiB, milliseconds(550)},
                      {7, 128 * KiB, milliseconds(1000)}},
                     std::chrono::microseconds(4000)},  // 2 KiB in 8 ms
        MemoryConfig{"SPI Flash  ",
                     0x90000000,
                     {{256, 64 * KiB, milliseconds(400)}},
                     std::chrono::microseconds(3000)},  // 2 KiB in 6 ms
    };
}

std::uint32_t memorySize(const MemoryConfig& memory) {
    std::uint32_t size = 0;
    for (const SectorGroup& group : memory.sectorGroups) {
        // The default internal flash gives 4 * 16 + 1 * 64 + 7 * 128 = 1024 KiB.
        size += group.count * group.sectorSize;
    }
    return size;
}

namespace {

std::string sectorGroupText(const SectorGroup& group) {
    std::uint32_t amount = group.sectorSize;
    char unit = ' ';
    // Megabytes are tried first because each multiple of 1 MiB also divides by 1024. A 64 KiB
    // sector becomes "064K", and a 512-byte one "512 ".
    if (amount % (1024 * 1024) == 0) {
        amount /= 1024 * 1024;
        unit = 'M';
    } else if (amount % 1024 == 0) {
        amount /= 1024;
        unit = 'K';
    }
    char text[48];
    // The widths are minimums, so 256 sectors of 64 KiB print in full as "256*064Kg".
    std::snprintf(text, sizeof text, "%02u*%03u%cg", static_cast<unsigned>(group.count),
                  static_cast<unsigned>(amount), unit);
    return text;
}

}  // namespace

std::string layoutString(const MemoryConfig& memory) {
    char address[16];
    std::snprintf(address, sizeof address, "0x%08X", static_cast<unsigned>(memory.baseAddress));
    std::string layout = "@" + memory.name + "/" + address + "/";
    for (std::size_t i = 0; i < memory.sectorGroups.size(); ++i) {
        if (i > 0) {
            layout += ",";
        }
        layout += sectorGroupText(memory.sectorGroups[i]);
    }
    return layout;
}

}  // namespace virtual_dfu
