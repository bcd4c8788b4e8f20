// Keeping memories in files: one file holding them all, loaded back whole,
// and one raw file per alternate setting.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "tools/virtual_device/memory_files.h"

namespace virtual_dfu::testing {
namespace {

namespace fs = std::filesystem;

// Two small memories keep the files short.
DeviceOptions smallMemories() {
    // The sizes follow from sector count times sector size: 2 * 1024 = 2048 bytes and 1 * 4096
    // bytes. The tests below use these numbers directly.
    DeviceOptions options;
    options.memories = {MemoryConfig{"Flash  ", 0x08000000, {{2, 1024, {}}}, {}},
                        MemoryConfig{"Serial  ", 0x90000000, {{1, 4096, {}}}, {}}};
    return options;
}

// Stream buffer iterators copy each byte as it is, whitespace included. A file that can't be
// opened gives an empty vector.
std::vector<std::uint8_t> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MemoryFilesTest : public ::testing::Test {
protected:
    // Each test gets a folder named after itself, and whatever an interrupted run left there is
    // removed first.
    MemoryFilesTest() {
        folder = fs::temp_directory_path() /
                 ("virtual_device_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~MemoryFilesTest() override { fs::remove_all(folder); }

    fs::path folder;
};

// The cast wraps the values, so the content repeats every 256 bytes; different first values keep
// the two memories apart.
std::vector<std::uint8_t> filled(std::size_t size, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

TEST_F(MemoryFilesTest, SavedMemoriesLoadBackIntoAnotherDevice) {
    VirtualDfuDevice device(smallMemories());
    ASSERT_TRUE(device.setMemoryContents(0, filled(2048, 1)));
    ASSERT_TRUE(device.setMemoryContents(1, filled(4096, 9)));
    const fs::path file = folder / "memories.bin";

    ASSERT_EQ(saveMemories(device, file), std::nullopt);
    std::vector<std::uint8_t> expected = filled(2048, 1);
    const auto serial = filled(4096, 9);
    expected.insert(expected.end(), serial.begin(), serial.end());
    EXPECT_EQ(readFile(file), expected) << "alternate setting 0 first, raw";

    // The second device starts out erased, so what it holds afterwards can only come from the
    // file.
    VirtualDfuDevice other(smallMemories());
    ASSERT_EQ(loadMemories(other, file), std::nullopt);
    EXPECT_EQ(other.memoryContents(0), filled(2048, 1));
    EXPECT_EQ(other.memoryContents(1), serial);
}

TEST_F(MemoryFilesTest, LoadRefusesAFileOfTheWrongSizeAndLeavesMemoriesErased) {
    const fs::path file = folder / "short.bin";
    // The temporary stream closes at the end of this statement, so all nine bytes are in the file
    // before it is loaded.
    std::ofstream(file, std::ios::binary) << "too short";
    VirtualDfuDevice device(smallMemories());

    const auto error = loadMemories(device, file);

    ASSERT_TRUE(error);
    EXPECT_NE(error->find("short.bin"), std::string::npos) << *error;
    EXPECT_EQ(device.memoryContents(0), std::vector<std::uint8_t>(2048, 0xFF));
    // A missing file is reported as an error too, not taken as an empty one.
    EXPECT_TRUE(loadMemories(device, folder / "missing.bin"));
}

TEST_F(MemoryFilesTest, SavesOneRawFilePerAlternateSetting) {
    VirtualDfuDevice device(smallMemories());
    ASSERT_TRUE(device.setMemoryContents(1, filled(4096, 3)));
    // This folder doesn't exist yet, so saving has to create it.
    const fs::path out = folder / "per-alt";

    ASSERT_EQ(saveMemoriesPerAlternate(device, out), std::nullopt);

    // Memory 0 was never set, and is still saved at its full size, as 0xFF.
    EXPECT_EQ(readFile(out / "alt0.bin"), std::vector<std::uint8_t>(2048, 0xFF));
    EXPECT_EQ(readFile(out / "alt1.bin"), filled(4096, 3));
}

TEST_F(MemoryFilesTest, SaveReportsAnUnwritablePlace) {
    VirtualDfuDevice device(smallMemories());
    // A regular file stands where a directory is needed, so both saves must fail whatever rights
    // the user running the test has.
    const fs::path blocker = folder / "file";
    std::ofstream(blocker) << "x";

    EXPECT_TRUE(saveMemories(device, blocker / "memories.bin"));
    EXPECT_TRUE(saveMemoriesPerAlternate(device, blocker / "dir"));
}

}  // namespace
}  // namespace virtual_dfu::testing
