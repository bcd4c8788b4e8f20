// Writes DfuSe files: the program's own sample files, test files and the
// files the tools make. The writer refuses contents that the format's fields
// cannot hold rather than write a file that reads back differently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dfuse/dfuse_image.h"

namespace dfuse {

struct WrittenDfuseFile {
    std::vector<std::uint8_t> bytes;
    std::string error;  // plain words; empty when bytes hold the file
};

WrittenDfuseFile writeDfuseFile(const DfuseFile& file);

// Returns an error in plain words, empty on success.
std::string saveDfuseFile(const std::filesystem::path& path, const DfuseFile& file);

}  // namespace dfuse
