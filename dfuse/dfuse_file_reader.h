// Reads and checks a DfuSe file. Every count, size and offset is checked
// against the file's length before it is used, so a damaged file is refused
// with the byte offset of the first fault, and nothing is allocated beyond
// the file's own size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "dfuse/dfuse_image.h"

namespace dfuse {

struct DfuSuffix {
    std::uint16_t bcdDevice = 0;
    std::uint16_t productId = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t bcdDfu = 0;
    std::uint32_t storedCrc = 0;
    std::uint32_t computedCrc = 0;

    bool crcMatches() const { return storedCrc == computedCrc; }
};

struct DfuseReading {
    // Set whenever the file is long enough to hold a suffix with its
    // signature, even when something else is wrong, to help find out why.
    std::optional<DfuSuffix> suffix;
    // Set only when the whole file checked out.
    std::optional<DfuseFile> file;
    // When file is unset: what is wrong, in plain words, with its byte offset.
    std::string error;
};

// The images' element bytes point into `bytes`; `storage` is what keeps them
// alive (null when the caller keeps them alive itself).
DfuseReading readDfuseFile(std::span<const std::uint8_t> bytes,
                           std::shared_ptr<const void> storage = {});

// Reads the whole file into one buffer that its images then share.
DfuseReading loadDfuseFile(const std::filesystem::path& path);

}  // namespace dfuse
