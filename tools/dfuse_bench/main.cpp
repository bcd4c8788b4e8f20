// dfuse-file-bench: memory and speed of opening a large DfuSe file.
// Writes a 64 MiB DfuSe file, then
//  - opens it, checks it, reads every image and duplicates one through the
//    STDFUFILES calls, and prints the peak memory this took above the
//    process's baseline next to the goal of 1.2 times the file's size;
//  - times our open (read, CRC check and parse) against dfu-util's suffix
//    checker `dfu-suffix -c` on the same file, best of several runs each.
// With --open FILE it only opens FILE as the program does, and says whether
// it opened or why not: for measuring the program's reader on any file.
// usage: dfuse-file-bench [FOLDER]   (the file is written there; default /tmp)
//        dfuse-file-bench --open FILE
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dfuse/dfu_crc.h"
#include "dfuse/dfuse.h"
#include "dfuse/dfuse_file_writer.h"
#include "dfuse/last_failure.h"

extern char** environ;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

// A field of /proc/self/status in KiB, or -1.
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::strlen(field)));
        }
    }
    return -1;
}

// Lets the peak resident size start again from the current one.
bool resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return static_cast<bool>(clear);
}

std::string writeSampleFile(const std::filesystem::path& path) {
    // Two targets as a device's update might hold them: a firmware of four
    // elements and one large data element; about 64 MiB in all.
    std::vector<std::uint8_t> data(64 * kMiB - 2048);
    std::mt19937 random(42);
    for (auto& byte : data) {
        byte = static_cast<std::uint8_t>(random());
    }
    const std::span<const std::uint8_t> bytes(data);
    dfuse::DfuseImage firmware;
    firmware.alternateSetting = 0;
    firmware.named = true;
    firmware.name = "Internal Flash";
    for (std::size_t i = 0; i < 4; ++i) {
        firmware.elements.push_back(
            {.address = static_cast<std::uint32_t>(0x08000000 + i * 0x40000),
             .bytes = bytes.subspan(i * 256 * 1024, 256 * 1024)});
    }
    dfuse::DfuseImage database;
    database.alternateSetting = 1;
    database.named = true;
    database.name = "SPI Flash";
    database.elements.push_back({.address = 0x90000000, .bytes = bytes.subspan(kMiB)});
    return dfuse::saveDfuseFile(path, {0x0483, 0xDF11, 0x2200, {firmware, database}});
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Opens, checks, reads every image, duplicates one; returns false on failure.
bool openReadAndDuplicate(const char* path) {
    DfuFileHandle file = 0;
    std::uint8_t count = 0;
    if (STDFUFILES_OpenExistingDFUFile(path, &file, nullptr, nullptr, nullptr, &count) !=
        DfuSuccess) {
        return false;
    }
    std::vector<DfuImageHandle> images(count);
    bool ok = true;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t alternate = 0;
        ok = ok && STDFUFILES_ReadImageFromDFUFile(file, i, &images[i]) == DfuSuccess &&
             STDFUFILES_GetImageAlternate(images[i], &alternate) == DfuSuccess;
    }
    STDFUFILES_CloseDFUFile(file);
    DfuImageHandle copy = 0;
    ok = ok && count > 0 && STDFUFILES_DuplicateImage(images.back(), &copy) == DfuSuccess;
    STDFUFILES_DestroyImage(&copy);
    for (DfuImageHandle& image : images) {
        STDFUFILES_DestroyImage(&image);
    }
    return ok;
}

// Wall time of one run of `dfu-suffix -c path`, or a negative number.
double timeDfuSuffix(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "dfu-suffix";
    std::string option = "-c";
    std::string file = path;
    char* arguments[] = {program.data(), option.data(), file.data(), nullptr};
    const auto start = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "dfu-suffix", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return secondsSince(start);
}

// Opens path as the program's file check does; 0 when it opened.
int openAsTheProgramDoes(const char* path) {
    DfuFileHandle file = 0;
    std::uint8_t count = 0;
    if (STDFUFILES_OpenExistingDFUFile(path, &file, nullptr, nullptr, nullptr, &count) !=
        DfuSuccess) {
        std::printf("refused: %s\n", dfuse::lastFailure().cause.c_str());
        return 1;
    }
    std::printf("opened: %u image(s)\n", static_cast<unsigned>(count));
    STDFUFILES_CloseDFUFile(file);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--open") {
        return openAsTheProgramDoes(argv[2]);
    }
    const std::filesystem::path folder = argc > 1 ? argv[1] : "/tmp";
    const std::filesystem::path path = folder / "dfuse-file-bench.dfu";
    if (const std::string error = writeSampleFile(path); !error.empty()) {
        std::fprintf(stderr, "dfuse-file-bench: %s\n", error.c_str());
        return 1;
    }
    const double fileMiB = static_cast<double>(std::filesystem::file_size(path)) / kMiB;
    std::printf("file: %s, %.2f MiB\n", path.c_str(), fileMiB);

    if (!resetPeakMemory()) {
        std::fprintf(stderr, "dfuse-file-bench: cannot reset the peak memory figure\n");
        return 1;
    }
    const long baselineKiB = statusKiB("VmRSS:");
    if (!openReadAndDuplicate(path.c_str())) {
        std::fprintf(stderr, "dfuse-file-bench: the file did not open and read\n");
        return 1;
    }
    const double peakMiB = static_cast<double>(statusKiB("VmHWM:") - baselineKiB) / 1024;
    std::printf(
        "memory: peak %.2f MiB above a baseline of %.2f MiB = %.3f x file size "
        "(goal: under 1.2 x = %.2f MiB) -> %s\n",
        peakMiB, baselineKiB / 1024.0, peakMiB / fileMiB, 1.2 * fileMiB,
        peakMiB < 1.2 * fileMiB ? "met" : "NOT met");

    double ourBest = 1e9;
    double theirBest = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        DfuFileHandle file = 0;
        std::uint8_t count = 0;
        if (STDFUFILES_OpenExistingDFUFile(path.c_str(), &file, nullptr, nullptr, nullptr,
                                           &count) != DfuSuccess) {
            std::fprintf(stderr, "dfuse-file-bench: the file did not open\n");
            return 1;
        }
        ourBest = std::min(ourBest, secondsSince(start));
        STDFUFILES_CloseDFUFile(file);
        const double theirs = timeDfuSuffix(path.string());
        if (theirs < 0) {
            std::fprintf(stderr,
                         "dfuse-file-bench: dfu-suffix -c did not run or refused the file\n");
            return 1;
        }
        theirBest = std::min(theirBest, theirs);
    }
    std::vector<std::uint8_t> inMemory(std::filesystem::file_size(path));
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char*>(inMemory.data()),
              static_cast<std::streamsize>(inMemory.size()));
    const auto checked = std::span<const std::uint8_t>(inMemory).first(inMemory.size() - 4);
    double crcOnlyBest = 1e9;
    std::uint32_t crc = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        crc = dfuse::dfuCrc(checked);
        crcOnlyBest = std::min(crcOnlyBest, secondsSince(start));
    }
    std::printf("CRC check, best of %d (page cache warm):\n", kRuns);
    std::printf("  ours, open = read + CRC + parse: %8.1f ms  %7.0f MiB/s\n", ourBest * 1000,
                fileMiB / ourBest);
    std::printf("  dfu-suffix -c (whole process):  %8.1f ms  %7.0f MiB/s\n", theirBest * 1000,
                fileMiB / theirBest);
    std::printf("  ours, CRC alone in memory:      %8.1f ms  %7.0f MiB/s (crc %08X)\n",
                crcOnlyBest * 1000, fileMiB / crcOnlyBest, crc);
    std::printf("  open is %.1f x as fast as dfu-suffix -c -> %s\n", theirBest / ourBest,
                ourBest <= theirBest ? "met" : "NOT met");
    std::filesystem::remove(path);
    return 0;
}
