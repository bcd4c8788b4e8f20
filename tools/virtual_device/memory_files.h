// Keeping the virtual device's memories across runs.
//
// Memory file: the raw bytes of every memory, alternate setting 0 first, each
// exactly as long as its memory, nothing else. With the default memories it is
// 1 MiB of internal flash followed by 16 MiB of serial flash (17 MiB).
// Per-setting folder: one raw file per alternate setting, named "alt0.bin",
// "alt1.bin", ..., each the memory's bytes from its base address on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tools/virtual_device/virtual_dfu_device.h"

namespace virtual_dfu {

// Each returns nothing on success, or a message naming the file and the fault.
// Loading refuses a file whose size does not match the memories.
std::optional<std::string> loadMemories(VirtualDfuDevice& device,
                                        const std::filesystem::path& file);
std::optional<std::string> saveMemories(const VirtualDfuDevice& device,
                                        const std::filesystem::path& file);
std::optional<std::string> saveMemoriesPerAlternate(const VirtualDfuDevice& device,
                                                    const std::filesystem::path& folder);

}  // namespace virtual_dfu
