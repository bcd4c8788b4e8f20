// Temporary directories and files for the DfuSe file tests.
#include "sample_dfuse_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "dfuse/dfuse_file_writer.h"

namespace dfuse::testing {

// Makes a uniquely named directory, writes test files into it and deletes it with its contents
// when the object goes; a helper turns a DfuSe file into bytes with the library's writer.
TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dfuse-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary directory";
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // This overload reports a failed removal through its argument instead of throwing out of the
    // destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TemporaryDirectory::write(const std::string& name,
                                                const std::vector<std::uint8_t>& bytes) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return file;
}

std::vector<std::uint8_t> bytesOf(const DfuseFile& file) {
    WrittenDfuseFile written = writeDfuseFile(file);
    // A writer error fails the test without ending it, so the bytes are still returned.
    EXPECT_EQ(written.error, "");
    return std::move(written.bytes);
}

}  // namespace dfuse::testing
