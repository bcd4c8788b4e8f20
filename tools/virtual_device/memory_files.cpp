// Reading and writing the raw memory files described in memory_files.h.
#include "tools/virtual_device/memory_files.h"

#include <fstream>
#include <vector>

namespace virtual_dfu {

namespace {

// Copies the device's memories to and from raw files, reporting failure as a returned message and
// not by throwing for file errors. Loading checks the total size before it touches the device,
// then hands over one memory at a time; both kinds of saving go through writeFile(), which
// replaces an existing file.
std::optional<std::string> writeFile(const std::filesystem::path& file,
                                     const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show up only here; the check has to come
    // after it. A failed open is caught by the same check.
    out.close();
    if (!out) {
        return "cannot write " + file.string();
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> loadMemories(VirtualDfuDevice& device,
                                        const std::filesystem::path& file) {
    const std::vector<MemoryConfig>& memories = device.options().memories;
    std::uintmax_t expected = 0;
    for (const MemoryConfig& memory : memories) {
        expected += memorySize(memory);
    }
    std::error_code error;
    const std::uintmax_t actual = std::filesystem::file_size(file, error);
    if (error) {
        return "cannot read " + file.string() + ": " + error.message();
    }
    // The file has no header or separators, so its length is the one sign that it fits these
    // memories.
    if (actual != expected) {
        return file.string() + " holds " + std::to_string(actual) + " bytes, the memories " +
               std::to_string(expected);
    }
    std::ifstream in(file, std::ios::binary);
    // Reads continue where the last one stopped: with the default memories, setting 1 starts 1 MiB
    // into the file.
    for (std::size_t alternate = 0; alternate < memories.size(); ++alternate) {
        std::vector<std::uint8_t> bytes(memorySize(memories[alternate]));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A short read also sets the fail state. Memories handled in earlier rounds have already
        // been passed to the device by then.
        if (!in) {
            return "cannot read " + file.string();
        }
        device.setMemoryContents(static_cast<std::uint8_t>(alternate), bytes);
    }
    return std::nullopt;
}

std::optional<std::string> saveMemories(const VirtualDfuDevice& device,
                                        const std::filesystem::path& file) {
    std::vector<std::uint8_t> all;
    for (std::size_t alternate = 0; alternate < device.options().memories.size(); ++alternate) {
        const std::vector<std::uint8_t> bytes =
            device.memoryContents(static_cast<std::uint8_t>(alternate));
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return writeFile(file, all);
}

std::optional<std::string> saveMemoriesPerAlternate(const VirtualDfuDevice& device,
                                                    const std::filesystem::path& folder) {
    std::error_code error;
    // A folder that already exists is not an error.
    std::filesystem::create_directories(folder, error);
    if (error) {
        return "cannot create " + folder.string() + ": " + error.message();
    }
    for (std::size_t alternate = 0; alternate < device.options().memories.size(); ++alternate) {
        const auto file = folder / ("alt" + std::to_string(alternate) + ".bin");
        if (auto failure =
                writeFile(file, device.memoryContents(static_cast<std::uint8_t>(alternate)))) {
            // Stops at the first failure; files written for earlier settings stay in the folder.
            return failure;
        }
    }
    return std::nullopt;
}

}  // namespace virtual_dfu
