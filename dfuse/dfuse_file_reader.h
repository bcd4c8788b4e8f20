// Reads and checks a DfuSe file. Every count, size and offset is checked
// against the file's length before it is used, so a damaged file is refused
// with the byte offset of the first fault.
//
// Memory follows what the file holds, not what it claims: a first pass
// streams the file through a small buffer, checks its layout and computes its
// CRC on the way, and counts its elements and their bytes; only a file that
// checks out is read a second time, into one buffer of exactly its elements'
// bytes and one record of 24 bytes per element that holds data. An empty
// element (size 0) writes nothing, so it is counted, not kept: eight bytes of
// file cost nothing in memory, and millions of them beside one byte of data
// cost that byte. So memory is bounded by the data the file holds, and no
// count the file states is trusted for an allocation. A file whose elements
// are all empty holds nothing to write and is refused for that.
//
// A file larger than kLargestDfuseFile is refused before it is read. A
// device's memory layout could describe the whole 32-bit address space (18
// sector groups of up to 65535 sectors each), so the ceiling comes from the
// devices instead: those this program updates keep the database and voice
// prompts in external flash mapped into the 256 MiB window at 0x90000000, and
// the firmware in a few MiB of internal flash, so a file with an image for
// each memory stays under 260 MiB. 512 MiB leaves about twice that as
// headroom, and still reads in a second or two.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "dfuse/dfuse_image.h"

namespace dfuse {

inline constexpr std::uint64_t kLargestDfuseFile = 512 * 1024 * 1024;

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
    // Set only when the whole file checked out. Its images own their
    // element bytes, apart from the bytes read.
    std::optional<DfuseFile> file;
    // When file is unset: what is wrong, in plain words, with its byte offset.
    std::string error;
};

DfuseReading readDfuseFile(std::span<const std::uint8_t> bytes);

// Reads the file at path; a pipe, a device or a folder in its place is
// refused at once, without waiting for it.
DfuseReading loadDfuseFile(const std::filesystem::path& path);

}  // namespace dfuse
