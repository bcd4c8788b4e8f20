// Benchmark of the USB half of our DfuSe library, run inside
// tavik-virtual-device (see usb_flash_benchmark.sh). Per image of an update
// set it prints the time of our erase and of our write against the least the
// device allows (its modelled busy times plus the time of the control
// transfers that cannot be left out, each at the mean its kind took in our
// own run), our whole time against dfu-util
// flashing the same bytes through the same device, and the control requests
// per KiB of each against the least needed. It asserts nothing.
//
//   usb_flash_benchmark REQUEST-LOG SPEED-FACTOR SET-FOLDER
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dfuse/usb_bus_choice.h"
#include "tools/virtual_device/memory_config.h"
#include "transfer_timing_bus.h"
#include "virtual_flash.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

struct Image {
    const char* name;
    std::uint8_t alternate;
    std::uint32_t address;
};

constexpr Image kImages[] = {
    {"ZORVELANT_K7_FW_0207", 0, 0x08000000},
    {"ZORVELANT_K7_DB_0412", 1, 0x90000000},
    {"ZORVELANT_K7_VOICE_0301", 1, 0x90200000},
};

// Control requests the runner has logged so far.
std::size_t loggedRequests(const std::string& log) {
    std::ifstream in(log);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find(" ms  IN ") != std::string::npos ||
            line.find(" ms  OUT ") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

struct Least {
    Milliseconds erase{0};
    Milliseconds write{0};
    std::size_t eraseRequests = 0;
    std::size_t writeRequests = 0;
};

// Each erase and each block: the download, a GETSTATUS that starts the work
// and says how long to wait, and one after the wait; the write also sets
// the address once. Each transfer counts with the mean time that transfers
// of its kind took in our own run.
Least leastFor(const Image& image, std::size_t size, double speedFactor,
               const transfer_timing::TransferTimes& t) {
    const virtual_dfu::MemoryConfig memory = virtual_dfu::defaultMemories().at(image.alternate);
    Least least;
    const auto scaled = [&](std::chrono::microseconds modelled) {
        return Milliseconds(modelled) / speedFactor;
    };
    std::uint64_t sectorStart = memory.baseAddress;
    for (const virtual_dfu::SectorGroup& group : memory.sectorGroups) {
        for (std::uint32_t i = 0; i < group.count; ++i, sectorStart += group.sectorSize) {
            const std::uint64_t sectorEnd = sectorStart + group.sectorSize;
            if (sectorEnd > image.address && sectorStart < image.address + size) {
                least.erase +=
                    scaled(group.eraseTime) + t.eraseCommand.mean() + 2 * t.eraseStatus.mean();
                least.eraseRequests += 3;
            }
        }
    }
    least.write = t.addressCommand.mean() + 2 * t.addressStatus.mean();
    least.writeRequests = 3;
    for (std::size_t offset = 0; offset < size; offset += 2048) {
        const double kib = static_cast<double>(std::min<std::size_t>(2048, size - offset)) / 1024;
        least.write +=
            Milliseconds(Milliseconds(memory.programTimePerKiB).count() * kib / speedFactor) +
            t.block.mean() + 2 * t.blockStatus.mean();
        least.writeRequests += 3;
    }
    return least;
}

double percentOver(Milliseconds measured, Milliseconds least) {
    return (measured / least - 1) * 100;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: usb_flash_benchmark REQUEST-LOG SPEED-FACTOR SET-FOLDER\n");
        return 2;
    }
    const std::string log = argv[1];
    const double speedFactor = std::atof(argv[2]);
    const std::filesystem::path folder = argv[3];

    const auto timingBus =
        std::make_shared<transfer_timing::TransferTimingBus>(dfuse::currentUsbBus());
    dfuse::useUsbBus(timingBus);

    std::printf("speed factor %.0f\n\n", speedFactor);
    std::printf("%-24s %9s | %10s %10s %6s | %10s %10s %6s | %10s %10s %6s | %-22s\n", "image",
                "KiB", "erase ms", "least ms", "over", "write ms", "least ms", "over", "ours ms",
                "dfu-util", "ratio", "requests/KiB ours/dfu-util/least");

    virtual_flash::FlashOptions options;
    options.pollInterval = std::chrono::milliseconds(5);
    std::vector<std::string> transferLines;
    Milliseconds oursTotal{0};
    Milliseconds dfuUtilTotal{0};
    for (const Image& image : kImages) {
        const auto dfu = folder / (std::string(image.name) + ".dfu");
        const auto bin = folder / (std::string(image.name) + ".bin");
        const std::size_t size = std::filesystem::file_size(bin);
        const double kib = static_cast<double>(size) / 1024;

        timingBus->take();
        const std::size_t before = loggedRequests(log);
        const auto oursStart = Clock::now();
        const virtual_flash::FlashResult ours =
            virtual_flash::flashFile(dfu, image.alternate, options);
        const Milliseconds oursTime = Clock::now() - oursStart;
        const std::size_t afterOurs = loggedRequests(log);
        const transfer_timing::TransferTimes t = timingBus->take();
        if (!ours.succeeded()) {
            std::printf("%s: our flash failed: %s%s\n", image.name, ours.erase.error.c_str(),
                        ours.write.error.c_str());
            return 1;
        }

        char command[512];
        std::snprintf(command, sizeof command, "dfu-util -a %u -s 0x%08X -D '%s' >/dev/null 2>&1",
                      image.alternate, image.address, bin.c_str());
        const auto dfuUtilStart = Clock::now();
        const int status = std::system(command);
        const Milliseconds dfuUtilTime = Clock::now() - dfuUtilStart;
        const std::size_t afterDfuUtil = loggedRequests(log);
        if (status != 0) {
            std::printf("%s: dfu-util failed (%d)\n", image.name, status);
            return 1;
        }

        const Least least = leastFor(image, size, speedFactor, t);
        const Milliseconds erase = ours.erase.duration;
        const Milliseconds write = ours.write.duration;
        std::printf(
            "%-24s %9.0f | %10.1f %10.1f %5.1f%% | %10.1f %10.1f %5.1f%% | %10.1f %10.1f "
            "%5.2fx | %.2f / %.2f / %.2f\n",
            image.name, kib, erase.count(), least.erase.count(), percentOver(erase, least.erase),
            write.count(), least.write.count(), percentOver(write, least.write), oursTime.count(),
            dfuUtilTime.count(), oursTime / dfuUtilTime,
            static_cast<double>(afterOurs - before) / kib,
            static_cast<double>(afterDfuUtil - afterOurs) / kib,
            static_cast<double>(least.eraseRequests + least.writeRequests) / kib);
        char line[256];
        std::snprintf(line, sizeof line, "%-24s %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f", image.name,
                      t.eraseCommand.mean().count(), t.eraseStatus.mean().count(),
                      t.addressCommand.mean().count(), t.addressStatus.mean().count(),
                      t.block.mean().count(), t.blockStatus.mean().count());
        transferLines.emplace_back(line);
        oursTotal += oursTime;
        dfuUtilTotal += dfuUtilTime;
    }
    std::printf(
        "\nmean transfer times of our run, ms (a status read counts with the download "
        "before it):\n");
    std::printf("%-24s %9s %9s %9s %9s %9s %9s\n", "image", "erase", "status", "address", "status",
                "block", "status");
    for (const std::string& line : transferLines) {
        std::printf("%s\n", line.c_str());
    }
    std::printf("\nwhole set: ours %.1f ms, dfu-util %.1f ms (ours / dfu-util = %.3f)\n",
                oursTotal.count(), dfuUtilTotal.count(), oursTotal / dfuUtilTotal);
    std::printf(
        "ours: each time from the file check to 100 %%; erase and write from the launch "
        "call; requests include the device mapping (twice) and the status reads\n");
    return 0;
}
