// A libusb client of our DfuSe library for runs under tavik-virtual-device:
// writes an update set, flashes files the way the update run does (check,
// load and launch the erase, then the write), plain or smart, times each
// phase, and checks the device's saved memory against the files.
//
//   dfuse_flash_client make-set DIR full|small   DB, VOICE and FW files (and raw copies)
//   dfuse_flash_client make-file FILE ALT:ADDRESS:SIZE:SEED...
//                                 a file of one target per argument, in that order,
//                                 each holding patternBytes(SIZE, SEED) at ADDRESS
//   dfuse_flash_client flash [--smart] FILE ALT [FILE ALT...]
//   dfuse_flash_client flash-across-replug FILE ALT
//                                 smart; between the erase and the write it waits
//                                 for the device to be unplugged and plugged back
//   dfuse_flash_client verify RAWDIR FILE...      RAWDIR holds the runner's alt0.bin, alt1.bin
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dfuse/dfuse_file_reader.h"
#include "dfuse/usb_bus_choice.h"
#include "virtual_flash.h"

namespace {

using virtual_flash::Element;

// Writes each entry of kUpdateSet twice from one buffer: as a DfuSe file and as the bare bytes, so
// the .bin is exactly the content that the .dfu should put in memory. An empty result from
// writeDfuseFile means it failed, and the set is abandoned there with the files already written
// left in the folder.
int makeSet(const std::filesystem::path& folder, bool full) {
    std::filesystem::create_directories(folder);
    for (const virtual_flash::SetFile& file : virtual_flash::kUpdateSet) {
        const Element element{file.address, virtual_flash::patternBytes(
                                                full ? file.fullSize : file.smallSize, file.seed)};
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

// "1:0x90000000:65536:7": a target of alternate setting 1 with 64 KiB of
// pattern 7 at 0x90000000.
std::optional<virtual_flash::Target> targetOf(const std::string& text) {
    unsigned alternate = 0;
    unsigned long address = 0;
    unsigned long size = 0;
    unsigned seed = 0;
    char end = 0;
    // The trailing %c is there to catch leftovers. "1:0x90000000:65536:7" converts four fields and
    // passes, while "1:0x90000000:65536:7x" converts five and is refused, as is text with a field
    // short. %li lets the address be given in hex with 0x or in decimal. The range checks make the
    // narrowing casts below lossless.
    if (std::sscanf(text.c_str(), "%u:%li:%lu:%u%c", &alternate, &address, &size, &seed, &end) !=
            4 ||
        alternate > 0xFF || address > 0xFFFFFFFF || seed > 0xFF) {
        return std::nullopt;
    }
    return virtual_flash::Target{
        static_cast<std::uint8_t>(alternate),
        {{static_cast<std::uint32_t>(address),
          virtual_flash::patternBytes(size, static_cast<std::uint8_t>(seed))}}};
}

// Parses every argument before it writes, so one malformed target means no file is written. Status
// 2 stands for a bad argument, as for wrong usage in main, and 1 for a failed write.
int makeFile(const std::filesystem::path& path, const std::vector<std::string>& targets) {
    std::vector<virtual_flash::Target> written;
    for (const std::string& text : targets) {
        const std::optional<virtual_flash::Target> target = targetOf(text);
        if (!target) {
            std::fprintf(stderr, "not ALT:ADDRESS:SIZE:SEED: %s\n", text.c_str());
            return 2;
        }
        written.push_back(*target);
    }
    if (virtual_flash::writeDfuseFile(path, written).empty()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

// The floating-point representation keeps the fraction: 1,500,000 ns gives 1.5, where a cast to
// whole milliseconds would give 1.
double milliseconds(std::chrono::nanoseconds duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Takes file and alternate setting in turn and stops at the first failure, so later files are not
// flashed after an earlier one went wrong. The loop would pass over an unpaired last argument in
// silence; main therefore lets only an even count through.
int flash(const std::vector<std::string>& arguments, const virtual_flash::FlashOptions& options) {
    for (std::size_t i = 0; i + 1 < arguments.size(); i += 2) {
        const std::string& file = arguments[i];
        const int alternate = std::stoi(arguments[i + 1]);
        const virtual_flash::FlashResult result =
            virtual_flash::flashFile(file, alternate, options);
        if (!result.checked) {
            std::printf("%s: the device or the file could not be worked with\n", file.c_str());
            return 1;
        }
        // The error text is printed in either case; only the word "failed" depends on completion.
        // The line reads as a plain timing as long as a completed phase carries an empty error.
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

// Until the device has left the bus and come back; false after 20 s.
bool awaitReplug() {
    using namespace std::chrono_literals;
    // One deadline covers both waits: if the device takes 15 s to leave, about 5 s remain for its
    // return.
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    for (const bool present : {false, true}) {
        // With present false this loops while something is listed, with present true while nothing
        // is. Only whether the list is empty counts, not which device is on it. An absence that
        // falls wholly between two looks, 20 ms apart, goes unseen.
        while (dfuse::currentUsbBus()->listDfuInterfaces().empty() == present) {
            if (std::chrono::steady_clock::now() > giveUp) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        std::printf("device %s\n", present ? "back" : "gone");
    }
    return true;
}

// A file that cannot be opened reads as empty, so verify then reports elements that have bytes as
// not in memory instead of stopping.
std::vector<std::uint8_t> readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An unreadable file ends the check at once, but a mismatch is only counted, so the output still
// covers the remaining elements and files.
int verify(const std::filesystem::path& rawFolder, const std::vector<std::string>& files) {
    // Indexed by alternate setting, 0 then 1: the address that the first byte of alt0.bin or
    // alt1.bin stands for.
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
                // For alternate setting 1, an element at 0x90010000 is looked for at offset
                // 0x10000, byte 65536 of alt1.bin.
                const std::size_t offset = element.address - bases[image.alternateSetting];
                // The length test must come first: it keeps std::equal from running past the end
                // of a memory file that is shorter than the element reaches.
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

// A command with the wrong number of arguments falls through the tests below to the usage text and
// status 2. Otherwise the status is that of the command's function, 0 meaning success.
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 3 && arguments[0] == "make-set") {
        return makeSet(arguments[1], arguments[2] == "full");
    }
    if (arguments.size() >= 3 && arguments[0] == "make-file") {
        return makeFile(arguments[1], {arguments.begin() + 2, arguments.end()});
    }
    if (arguments.size() >= 3 && arguments[0] == "flash") {
        const bool smart = arguments[1] == "--smart";
        const std::vector<std::string> files(arguments.begin() + (smart ? 2 : 1), arguments.end());
        // Checked again once --smart is taken off: "flash --smart a.dfu" passes the count above
        // but leaves a single name, and so ends at the usage text.
        if (!files.empty() && files.size() % 2 == 0) {
            virtual_flash::FlashOptions options;
            options.mode = smart ? device::UpdateMode::Smart : device::UpdateMode::Plain;
            return flash(files, options);
        }
    }
    if (arguments.size() == 3 && arguments[0] == "flash-across-replug") {
        // Stays false if the wait times out, and also if the hook is never called.
        bool replugged = false;
        virtual_flash::FlashOptions options;
        options.mode = device::UpdateMode::Smart;
        options.betweenPhases = [&replugged] { replugged = awaitReplug(); };
        const int status = flash({arguments[1], arguments[2]}, options);
        // Tested before the flash status, because a flash that succeeded without the replug has
        // not exercised what this command is for.
        if (!replugged) {
            std::printf("the device was not unplugged and plugged back\n");
            return 1;
        }
        return status;
    }
    if (arguments.size() >= 3 && arguments[0] == "verify") {
        return verify(arguments[1], {arguments.begin() + 2, arguments.end()});
    }
    std::fprintf(stderr,
                 "usage: dfuse_flash_client make-set DIR full|small\n"
                 "       dfuse_flash_client make-file FILE ALT:ADDRESS:SIZE:SEED...\n"
                 "       dfuse_flash_client flash [--smart] FILE ALT [FILE ALT...]\n"
                 "       dfuse_flash_client flash-across-replug FILE ALT\n"
                 "       dfuse_flash_client verify RAWDIR FILE...\n");
    return 2;
}
