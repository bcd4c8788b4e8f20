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
    // Its place among its target's elements in the file, the empty ones the
    // reader leaves out counted in; the writer does not look at it.
    std::uint32_t indexInTarget = 0;
    std::span<const std::uint8_t> bytes;
};
// The reader keeps one of these per element with data; the place fits in what
// would otherwise be padding.
static_assert(sizeof(DfuseElement) == 24);

struct DfuseImage {
    std::uint8_t alternateSetting = 0;
    bool named = false;
    std::string name;  // at most 255 bytes; empty when not named
    // In file order. An element that holds no byte writes nothing, so the
    // reader only counts those, in emptyElements, and keeps the others: a
    // file of millions of empty elements costs no more than its data.
    std::vector<DfuseElement> elements;
    std::uint32_t emptyElements = 0;
    std::shared_ptr<const void> storage;  // keeps the element bytes alive
};

struct DfuseFile {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0;
    std::vector<DfuseImage> images;  // one per target, in file order
};

}  // namespace dfuse
