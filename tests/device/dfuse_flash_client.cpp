// A libusb client of our DfuSe library for runs under tavik-virtual-device:
// writes an update set, flashes files the way the update run does (check,
// load and launch the erase, then the write), times each phase, and checks
// the device's saved memory against the files.
//
//   dfuse_flash_client make-set DIR full|small   DB, VOICE and FW files (and raw copies)
//   dfuse_flash_client flash FILE ALT [FILE ALT...]
//   dfuse_flash_client verify RAWDIR FILE...      RAWDIR holds the runner's alt0.bin, alt1.bin
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dfuse/dfuse_file_reader.h"
#include "virtual_flash.h"

namespace {

using virtual_flash::Element;

struct SetFile {
    const char* name;
    std::uint8_t alternate;
    std::uint32_t address;
    std::size_t fullSize;
    std::size_t smallSize;
};

// Where a device of the model keeps each kind: firmware in internal flash,
// database and voice prompts one after the other in serial flash.
constexpr SetFile kSet[] = {
    {"ZORVELANT_K7_DB_0412", 1, 0x90000000, 2 * 1024 * 1024, 100 * 1024},
    {"ZORVELANT_K7_VOICE_0301", 1, 0x90200000, 6 * 1024 * 1024, 150 * 1024},
    {"ZORVELANT_K7_FW_0207", 0, 0x08000000, 512 * 1024, 40 * 1024},
};

int makeSet(const std::filesystem::path& folder, bool full) {
    std::filesystem::create_directories(folder);
    std::uint8_t seed = 1;
    for (const SetFile& file : kSet) {
        const Element element{file.address, virtual_flash::patternBytes(
                                                full ? file.fullSize : file.smallSize, seed++)};
        const auto dfu = folder / (std::string(file.name) + ".dfu");
        if (virtual_flash::writeDfuseFile(dfu, file.alternate, {element}).empty()) {
            std::fprintf(stderr, "cannot write %s\n", dfu.c_str());
            return 1;
        }
        std::ofstream raw(folder / (std::string(file.name) + ".bin"), std::ios::binary);
        raw.write(reinterpret_cast<const char*>(element.bytes.data()),
                  static_cast<std::streamsize>(element.bytes.size()));
        std::printf("%s alt=%u address=0x%08X size=%zu\n", file.name, file.alternate, file.address,
                    element.bytes.size());
    }
    return 0;
}

double milliseconds(std::chrono::nanoseconds duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

int flash(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i + 1 < arguments.size(); i += 2) {
        const std::string& file = arguments[i];
        const int alternate = std::stoi(arguments[i + 1]);
        const virtual_flash::FlashResult result = virtual_flash::flashFile(file, alternate);
        if (!result.checked) {
            std::printf("%s: the device or the file could not be worked with\n", file.c_str());
            return 1;
        }
        std::printf("%s erase %.1f ms%s%s\n", file.c_str(), milliseconds(result.erase.duration),
                    result.erase.completed ? "" : " failed: ", result.erase.error.c_str());
        if (!result.erase.completed) {
            return 1;
        }
        std::printf("%s write %.1f ms%s%s\n", file.c_str(), milliseconds(result.write.duration),
                    result.write.completed ? "" : " failed: ", result.write.error.c_str());
        if (!result.write.completed) {
            return 1;
        }
    }
    return 0;
}

std::vector<std::uint8_t> readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int verify(const std::filesystem::path& rawFolder, const std::vector<std::string>& files) {
    const std::uint32_t bases[] = {0x08000000, 0x90000000};
    int failures = 0;
    for (const std::string& name : files) {
        const dfuse::DfuseReading read = dfuse::loadDfuseFile(name);
        if (!read.file) {
            std::printf("%s: unreadable: %s\n", name.c_str(), read.error.c_str());
            return 1;
        }
        for (const dfuse::DfuseImage& image : read.file->images) {
            const auto memory =
                readWhole(rawFolder / ("alt" + std::to_string(image.alternateSetting) + ".bin"));
            for (const dfuse::DfuseElement& element : image.elements) {
                const std::size_t offset = element.address - bases[image.alternateSetting];
                const bool same = offset + element.bytes.size() <= memory.size() &&
                                  std::equal(element.bytes.begin(), element.bytes.end(),
                                             memory.begin() + static_cast<long>(offset));
                std::printf("%s: 0x%08X +%zu %s\n", name.c_str(), element.address,
                            element.bytes.size(), same ? "in memory" : "NOT in memory");
                failures += same ? 0 : 1;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 3 && arguments[0] == "make-set") {
        return makeSet(arguments[1], arguments[2] == "full");
    }
    if (arguments.size() >= 3 && arguments.size() % 2 == 1 && arguments[0] == "flash") {
        return flash({arguments.begin() + 1, arguments.end()});
    }
    if (arguments.size() >= 3 && arguments[0] == "verify") {
        return verify(arguments[1], {arguments.begin() + 2, arguments.end()});
    }
    std::fprintf(stderr,
                 "usage: dfuse_flash_client make-set DIR full|small\n"
                 "       dfuse_flash_client flash FILE ALT [FILE ALT...]\n"
                 "       dfuse_flash_client verify RAWDIR FILE...\n");
    return 2;
}
