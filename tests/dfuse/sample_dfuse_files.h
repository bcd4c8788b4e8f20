// Helpers shared by the DfuSe file tests: images whose bytes live in the
// helper itself, and temporary files written with the library's writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "dfuse/dfuse_image.h"

namespace dfuse::testing {

// Owns the bytes that the images it builds point into.
class SampleImages {
public:
    // An element of `size` bytes whose content depends on `seed`.
    DfuseElement element(std::uint32_t address, std::size_t size, std::uint8_t seed = 1) {
        std::vector<std::uint8_t>& bytes = buffers_.emplace_back(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + (i >> 8));
        }
        return {.address = address, .bytes = bytes};
    }

    DfuseImage image(std::uint8_t alternate, std::string name, std::vector<DfuseElement> elements) {
        DfuseImage image;
        image.alternateSetting = alternate;
        image.named = !name.empty();
        image.name = std::move(name);
        image.elements = std::move(elements);
        return image;
    }

    // Two targets: a named one with two elements and an unnamed one.
    DfuseFile twoTargetFile() {
        DfuseFile file{0x0483, 0xDF11, 0x2200, {}};
        file.images.push_back(
            image(0, "Internal Flash", {element(0x08000000, 300, 1), element(0x08004000, 40, 2)}));
        file.images.push_back(image(1, "", {element(0x90000000, 1000, 3)}));
        return file;
    }

private:
    std::list<std::vector<std::uint8_t>> buffers_;  // a list keeps the spans valid
};

// A fresh directory under the system's temporary directory, removed at the end.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` to a file named `name` in the directory; returns its path.
    std::filesystem::path write(const std::string& name,
                                const std::vector<std::uint8_t>& bytes) const;

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> bytesOf(const DfuseFile& file);

}  // namespace dfuse::testing
