// Writes the fuzzer's starting corpus into a folder: DfuSe files of several
// shapes made with the library's writer, hostile ones among them (nothing but
// empty elements, many empty elements beside one byte of data, a target that
// claims far more elements than it holds, names that carry terminal
// commands), and memory layout strings.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dfuse/dfu_crc.h"
#include "dfuse/dfuse_file_writer.h"
#include "dfuse/little_endian.h"

namespace {

dfuse::DfuseImage imageOf(
    std::uint8_t alternate, std::string name,
    const std::vector<std::pair<std::uint32_t, std::span<const std::uint8_t>>>& elements) {
    dfuse::DfuseImage image;
    image.alternateSetting = alternate;
    image.named = !name.empty();
    image.name = std::move(name);
    for (const auto& [address, bytes] : elements) {
        image.elements.push_back({.address = address, .bytes = bytes});
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    std::vector<std::uint8_t> data(600);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7);
    }
    const std::span<const std::uint8_t> bytes(data);
    std::vector<dfuse::DfuseFile> files = {
        {0x0483, 0xDF11, 0x2200, {}},
        {0x0483, 0xDF11, 0x2200, {imageOf(0, "Internal Flash", {{0x08000000, bytes.first(100)}})}},
        {0x0483,
         0xDF11,
         0x2200,
         {imageOf(0, "Internal Flash",
                  {{0x08000000, bytes.first(64)}, {0x08004000, bytes.first(0)}}),
          imageOf(1, "", {{0x90000000, bytes}})}},
        {0x1234,
         0x5678,
         0x0001,
         {imageOf(2, "", {}), imageOf(2, "Many",
                                      {{0x20000000, bytes.first(1)},
                                       {0x1FFFF000, bytes.first(2)},
                                       {0x20001000, bytes.first(3)},
                                       {0x20000800, bytes.first(4)}})}},
    };
    std::vector<std::pair<std::uint32_t, std::span<const std::uint8_t>>> empties(200);
    for (std::size_t i = 0; i < empties.size(); ++i) {
        empties[i] = {static_cast<std::uint32_t>(0x90000000 + i * 0x100), bytes.first(0)};
    }
    std::vector<std::pair<std::uint32_t, std::span<const std::uint8_t>>> mostlyEmpty(empties);
    mostlyEmpty.push_back({0x90100000, bytes.first(1)});
    // As a run of zeros reads: empty elements at address 0 on both sides of
    // one byte, nearly as many as the fuzzer's longest input holds, and a
    // target of nothing else beside them.
    std::vector<std::pair<std::uint32_t, std::span<const std::uint8_t>>> zerosAroundAByte(
        420, {0, bytes.first(0)});
    zerosAroundAByte.insert(zerosAroundAByte.begin() + 210, {0x90000000, bytes.first(1)});
    files.push_back({0x0483, 0xDF11, 0x2200, {imageOf(1, "", empties)}});
    files.push_back({0x0483, 0xDF11, 0x2200, {imageOf(1, "", mostlyEmpty)}});
    files.push_back({0x0483,
                     0xDF11,
                     0x2200,
                     {imageOf(1, "", zerosAroundAByte), imageOf(0, "", {{0, bytes.first(0)}})}});
    files.push_back({0x0483,
                     0xDF11,
                     0x2200,
                     {imageOf(1,
                              "\x1b]0;owned\x07\nvalid\x1b[2J\xc2\x9b"
                              "31m\x9b",
                              {{0x90000000, bytes.first(8)}})}});
    int written = 0;
    const auto writeSeed = [&](const std::vector<std::uint8_t>& seed) {
        std::ofstream(folder / ("seed-" + std::to_string(written++) + ".dfu"), std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.data()),
                   static_cast<std::streamsize>(seed.size()));
    };
    for (const dfuse::DfuseFile& file : files) {
        const dfuse::WrittenDfuseFile seed = dfuse::writeDfuseFile(file);
        if (!seed.error.empty()) {
            std::fprintf(stderr, "make_fuzz_seeds: %s\n", seed.error.c_str());
            return 1;
        }
        writeSeed(seed.bytes);
    }
    // The last file's target claims as many elements as a target can state,
    // far more than its bytes hold; the CRC still matches.
    std::vector<std::uint8_t> claiming = dfuse::writeDfuseFile(files.back()).bytes;
    dfuse::writeU32(claiming, 11 + 270, 0xFFFFFFFF);
    dfuse::writeU32(claiming, claiming.size() - 4,
                    dfuse::dfuCrc(std::span(claiming).first(claiming.size() - 4)));
    writeSeed(claiming);
    for (const char* layout : {"@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg",
                               "@SPI Flash  /0x90000000/256*064Kg",
                               "@Option Bytes  /0x1FFFC000/01*016 e/0x1FFEC000/01*016 e"}) {
        std::ofstream(folder / ("seed-" + std::to_string(written++) + ".txt")) << layout;
    }
    return 0;
}
