// Benchmark of a bench of devices updated at once by one process, one
// thread per device, run through tavik-virtual-device at the device's
// modelled times (see bench_flash_benchmark.sh). It asserts nothing; it
// prints how long the sample update set takes into one device and into
// several at once, the ratio of the two, whether every memory holds byte for
// byte what it should, and whether the goals are met.
//
//   bench_flash_benchmark measure DEVICES one-context|context-per-device RESULTS
//                                 FILE ALT [FILE ALT...]
//       inside the runner: flashes the files, plain, into each of its
//       DEVICES devices at once, through the library's bus (one libusb
//       context for every device) or through a libusb context per device;
//       appends what happened to RESULTS
//   bench_flash_benchmark report SPEED-FACTOR FAILING-DEVICE ONE MANY FAILING PER-DEVICE
//       after the runs: the table of the four rows (one device; several at
//       once; as many with FAILING-DEVICE failing every erase; several at
//       once with a context each), from folders that each hold a run's
//       RESULTS as results.txt, the runner's memory dumps as raw, raw.2, ...
//       and the load average after the run as load.txt
//
// Plain, not smart: an erase's findings are handed to the next write
// launched in the whole process, so the devices' smart runs would keep
// taking them from one another.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dfuse/dfuse_file_reader.h"
#include "dfuse/libusb_bus.h"
#include "dfuse/usb_bus_choice.h"
#include "dfuse/usb_interface_path.h"
#include "tools/virtual_device/memory_config.h"
#include "tools/virtual_device_runner/command_line.h"
#include "virtual_flash.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Lists through the library's own bus, but opens each device through a
// libusb context of its own: a context hands its devices' completed
// transfers to one thread at a time, whichever device they are for.
class ContextPerDevice final : public dfuse::UsbBus {
public:
    std::vector<dfuse::UsbInterfaceInfo> listDfuInterfaces() override {
        return lister_->listDfuInterfaces();
    }

    dfuse::OpenResult open(std::string_view path) override {
        std::shared_ptr<dfuse::UsbBus> bus;
        {
            const std::lock_guard lock(mutex_);
            for (const auto& [known, itsBus] : buses_) {
                if (dfuse::sameInterfacePath(known, path)) {
                    bus = itsBus;
                }
            }
            if (!bus) {
                bus = dfuse::makeLibusbBus().bus;
                if (!bus) {
                    return {nullptr, dfuse::UsbError::Other, 0};
                }
                buses_.emplace_back(std::string(path), bus);
            }
        }
        return bus->open(path);
    }

private:
    std::shared_ptr<dfuse::UsbBus> lister_ = dfuse::currentUsbBus();
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::shared_ptr<dfuse::UsbBus>>> buses_;
};

// Where the runner puts device K: on port K.
std::string pathOfDevice(int number) {
    return "USB-BUS1-PORT" + std::to_string(number) + "-IF0";
}

// What went wrong in a run of the files, or "ok".
std::string outcomeOf(const std::vector<virtual_flash::FileToFlash>& files,
                      const std::vector<virtual_flash::FlashResult>& results) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        const virtual_flash::FlashResult& result = results[i];
        const std::string name = files[i].file.filename().string();
        if (!result.checked) {
            return "failed before the erase of " + name;
        }
        if (!result.erase.completed) {
            return "failed the erase of " + name + ": " + result.erase.error;
        }
        if (!result.write.completed) {
            return "failed the write of " + name + ": " + result.write.error;
        }
    }
    return "ok";
}

// Result lines: "file ALT PATH" for each file, then
// "device NUMBER SECONDS OUTCOME..." for each device.
int measure(int devices, bool contextPerDevice, const std::filesystem::path& resultsFile,
            const std::vector<virtual_flash::FileToFlash>& files) {
    if (contextPerDevice) {
        dfuse::useUsbBus(std::make_shared<ContextPerDevice>());
    }
    std::vector<dfuse::UsbInterfaceInfo> listed = dfuse::currentUsbBus()->listDfuInterfaces();
    if (listed.size() != static_cast<std::size_t>(devices)) {
        std::fprintf(stderr, "%zu DFU interfaces listed, not %d\n", listed.size(), devices);
        return 1;
    }
    std::vector<Seconds> times(static_cast<std::size_t>(devices));
    std::vector<std::string> outcomes(times.size());
    std::latch start(devices);
    {
        std::vector<std::jthread> threads;
        for (int number = 1; number <= devices; ++number) {
            threads.emplace_back([&, number] {
                virtual_flash::FlashOptions options;
                options.devicePath = pathOfDevice(number);
                options.pollInterval = std::chrono::milliseconds(5);
                const std::size_t index = static_cast<std::size_t>(number - 1);
                start.arrive_and_wait();
                const auto began = Clock::now();
                const auto results = virtual_flash::flashFiles(files, options);
                times[index] = Clock::now() - began;
                outcomes[index] = outcomeOf(files, results);
            });
        }
    }
    std::ofstream out(resultsFile, std::ios::app);
    for (const virtual_flash::FileToFlash& file : files) {
        out << "file " << file.alternateSetting << ' '
            << std::filesystem::absolute(file.file).string() << '\n';
    }
    for (std::size_t i = 0; i < times.size(); ++i) {
        out << "device " << i + 1 << ' ' << times[i].count() << ' ' << outcomes[i] << '\n';
    }
    return out ? 0 : 1;
}

struct DeviceRun {
    int number = 0;
    double seconds = 0;
    std::string outcome;
    bool ok() const { return outcome == "ok"; }
};

struct Row {
    std::vector<virtual_flash::FileToFlash> files;
    std::vector<DeviceRun> devices;
    std::string load;  // the load average after the run
};

Row readRow(const std::filesystem::path& folder) {
    Row row;
    std::ifstream in(folder / "results.txt");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "file") {
            virtual_flash::FileToFlash file;
            std::string path;
            fields >> file.alternateSetting >> std::ws;
            std::getline(fields, path);
            file.file = path;
            row.files.push_back(file);
        } else if (kind == "device") {
            DeviceRun run;
            fields >> run.number >> run.seconds >> std::ws;
            std::getline(fields, run.outcome);
            row.devices.push_back(run);
        }
    }
    std::ifstream(folder / "load.txt") >> row.load;
    return row;
}

std::vector<std::uint8_t> readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What each memory of a fresh device holds after the files: their bytes, and
// the erased byte everywhere else; with nothing flashed, erased throughout.
std::vector<std::vector<std::uint8_t>> expectedMemories(
    const std::vector<virtual_flash::FileToFlash>& files, bool flashed) {
    const std::vector<virtual_dfu::MemoryConfig> configs = virtual_dfu::defaultMemories();
    std::vector<std::vector<std::uint8_t>> memories;
    for (const virtual_dfu::MemoryConfig& config : configs) {
        memories.emplace_back(virtual_dfu::memorySize(config), 0xFF);
    }
    if (!flashed) {
        return memories;
    }
    for (const virtual_flash::FileToFlash& file : files) {
        const dfuse::DfuseReading read = dfuse::loadDfuseFile(file.file);
        if (!read.file) {
            continue;  // nothing can match it then
        }
        for (const dfuse::DfuseImage& image : read.file->images) {
            const std::uint8_t alternate = image.alternateSetting;
            for (const dfuse::DfuseElement& element : image.elements) {
                const std::size_t offset = element.address - configs.at(alternate).baseAddress;
                std::copy(element.bytes.begin(), element.bytes.end(),
                          memories.at(alternate).begin() + static_cast<long>(offset));
            }
        }
    }
    return memories;
}

// Whether the device's dumps hold, byte for byte, what they should: the
// files after a run that succeeded, nothing after one that failed.
bool memoriesExact(const std::filesystem::path& rowFolder, const Row& row, const DeviceRun& run) {
    const auto expected = expectedMemories(row.files, run.ok());
    const std::filesystem::path raw = tavik::vdev::fileOfDevice(rowFolder / "raw", run.number);
    for (std::size_t alternate = 0; alternate < expected.size(); ++alternate) {
        if (readWhole(raw / ("alt" + std::to_string(alternate) + ".bin")) != expected[alternate]) {
            return false;
        }
    }
    return true;
}

// The row's time: that of its slowest device among those that succeeded.
double slowestSucceeded(const Row& row) {
    double seconds = 0;
    for (const DeviceRun& run : row.devices) {
        if (run.ok()) {
            seconds = std::max(seconds, run.seconds);
        }
    }
    return seconds;
}

struct RowReport {
    std::string title;
    std::filesystem::path folder;
    int failingDevice = 0;  // the one device meant to fail its erase, if any
};

// Prints the row; whether every device ended as it should, its memory exact.
bool printRow(const RowReport& spec, const Row& row, double oneSeconds) {
    const double seconds = slowestSucceeded(row);
    int exact = 0;
    bool asMeant = !row.devices.empty();
    std::string each;
    std::string notes;
    for (const DeviceRun& run : row.devices) {
        const bool same = memoriesExact(spec.folder, row, run);
        exact += same ? 1 : 0;
        const bool failedAtErase = run.outcome.starts_with("failed the erase");
        asMeant = asMeant && same && (run.number == spec.failingDevice ? failedAtErase : run.ok());
        char figure[32];
        std::snprintf(figure, sizeof figure, "%s%.2f", each.empty() ? "" : " ", run.seconds);
        each += figure;
        if (!run.ok()) {
            notes += "\n    device " + std::to_string(run.number) + " " + run.outcome +
                     (same ? "; its memory untouched" : "; its memory NOT untouched");
        }
    }
    char memories[24];
    std::snprintf(memories, sizeof memories, "%d of %zu", exact, row.devices.size());
    std::printf("%-44s %9.2f %6.3f  %-10s %5s  %s%s\n", spec.title.c_str(), seconds,
                seconds / oneSeconds, memories, row.load.c_str(), each.c_str(), notes.c_str());
    return asMeant;
}

int report(const std::string& speedFactor, int failingDevice,
           const std::vector<std::filesystem::path>& folders) {
    constexpr double kMostOfOne = 1.15;
    std::vector<Row> rows;
    for (const auto& folder : folders) {
        rows.push_back(readRow(folder));
    }
    const double oneSeconds = slowestSucceeded(rows[0]);
    if (oneSeconds <= 0) {
        std::fprintf(stderr, "the run into one device failed\n");
        return 1;
    }
    const std::string many = std::to_string(rows[1].devices.size());
    const RowReport specs[] = {
        {"1 device", folders[0], 0},
        {many + " devices at once", folders[1], 0},
        {many + " at once, device " + std::to_string(failingDevice) + " failing every erase",
         folders[2], failingDevice},
        {many + " at once, a libusb context each", folders[3], 0},
    };
    std::printf("the sample update set, plain, one thread per device, speed factor %s\n",
                speedFactor.c_str());
    std::printf("%-44s %9s %6s  %-10s %5s  %s\n", "", "slowest s", "x one", "byte-exact", "load",
                "each device, s");
    bool allAsMeant = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        allAsMeant = printRow(specs[i], rows[i], oneSeconds) && allAsMeant;
    }
    std::printf(
        "(the rows before the last go through the library's bus: one libusb context,\n"
        " which hands the completed transfers of every device to one thread at a time)\n");
    auto goal = [](const std::string& text, bool met) {
        std::printf("goal: %s: %s\n", text.c_str(), met ? "met" : "NOT met");
    };
    char most[16];
    std::snprintf(most, sizeof most, "%.2fx", kMostOfOne);
    goal("every device ends as it should, its memory exact", allAsMeant);
    goal(many + " devices at once take at most " + most + " the time of one",
         slowestSucceeded(rows[1]) / oneSeconds <= kMostOfOne);
    goal("beside the failing device, the others take at most " + std::string(most) +
             " the time of one",
         slowestSucceeded(rows[2]) / oneSeconds <= kMostOfOne);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() >= 6 && arguments[0] == "measure" && arguments.size() % 2 == 0) {
        std::vector<virtual_flash::FileToFlash> files;
        for (std::size_t i = 4; i + 1 < arguments.size(); i += 2) {
            files.push_back({arguments[i], std::stoi(arguments[i + 1])});
        }
        const int devices = std::stoi(arguments[1]);
        const std::string& contexts = arguments[2];
        if (devices >= 1 && devices <= tavik::vdev::kMaxDevices &&
            (contexts == "one-context" || contexts == "context-per-device")) {
            return measure(devices, contexts == "context-per-device", arguments[3], files);
        }
    }
    if (arguments.size() == 7 && arguments[0] == "report") {
        return report(arguments[1], std::stoi(arguments[2]),
                      {arguments.begin() + 3, arguments.end()});
    }
    std::fprintf(stderr,
                 "usage: bench_flash_benchmark measure DEVICES one-context|context-per-device "
                 "RESULTS FILE ALT [FILE ALT...]\n"
                 "       bench_flash_benchmark report SPEED-FACTOR FAILING-DEVICE ONE MANY "
                 "FAILING PER-DEVICE\n");
    return 2;
}
