// The contents of a DfuSe file as the rest of the library sees them: the
// suffix's ids and, per target, an image of elements (address and bytes).
// Element bytes are views into storage shared by everything read from the
// same file, so images and their copies cost no more than the file itself.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace dfuse {

struct DfuseElement {
    std::uint32_t address = 0;
    std::span<const std::uint8_t> bytes;
};

struct DfuseImage {
    std::uint8_t alternateSetting = 0;
    bool named = false;
    std::string name;  // at most 255 bytes; empty when not named
    std::vector<DfuseElement> elements;
    std::shared_ptr<const void> storage;  // keeps the element bytes alive
};

struct DfuseFile {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0;
    std::vector<DfuseImage> images;  // one per target, in file order
};

}  // namespace dfuse
