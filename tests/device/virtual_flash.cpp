// The update run's use of the device-access object and the DfuSe calls,
// condensed into one function over the in-process virtual device.
#include "virtual_flash.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "device/pinned_interface_source.h"
#include "device/stuapi.h"
#include "device/usb_dfu_interface_source.h"
#include "dfuse/dfu_crc.h"
#include "dfuse/dfuse_file_writer.h"
#include "dfuse/operation_outcome.h"
#include "dfuse/session.h"
#include "dfuse/usb_bus_choice.h"
#include "dfuse/usb_interface_path.h"

namespace virtual_flash {

// Builds DfuSe test files and flashes them to the virtual device through STUAPI, recording
// percentages and timing for each phase. attachVirtualDevice comes before a run on the virtual
// device, since it sets the bus the DfuSe calls use. flashFiles holds the device, checks the whole
// list and hands each file to flashOne, which launches the erase and then the write. follow polls
// both through the session in FlashOptions, the same one STUAPI is built with, so the operation
// ids match.
std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The remainder stays within 0 to 250, so 0xFF never occurs. The shifted term adds 7 for
        // each 2048-byte block: with seed 1, byte 0 is 1 and byte 2048 is (63488 + 7 + 1) % 251 =
        // 244.
        bytes[i] = static_cast<std::uint8_t>((i * 31 + (i >> 11) * 7 + seed) % 251);
    }
    return bytes;
}

std::filesystem::path writeDfuseFile(const std::filesystem::path& path,
                                     std::uint8_t alternateSetting,
                                     const std::vector<Element>& elements) {
    return writeDfuseFile(path, {{alternateSetting, elements}});
}

std::filesystem::path writeDfuseFile(const std::filesystem::path& path,
                                     const std::vector<Target>& targets) {
    dfuse::DfuseFile file;
    file.vendorId = 0x0483;
    file.productId = 0xDF11;
    file.bcdDevice = 0x2200;
    for (const Target& target : targets) {
        dfuse::DfuseImage image;
        image.alternateSetting = target.alternate;
        for (const Element& element : target.elements) {
            image.elements.push_back({.address = element.address, .bytes = element.bytes});
        }
        file.images.push_back(std::move(image));
    }
    const std::string error = dfuse::saveDfuseFile(path, file);
    return error.empty() ? path : std::filesystem::path{};
}

bool damageTargetSize(const std::filesystem::path& path) {
    // The file prefix (11 bytes) and the target's signature (6), alternate setting (1), named flag
    // (4) and name (255) come before its size: 11 + 266 = 277.
    constexpr std::size_t kTargetSizeOffset = 277;
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The size field and the 16-byte suffix need at least 297 bytes; a file that could not be
    // opened reads as empty and ends here too.
    if (bytes.size() < kTargetSizeOffset + 4 + 16) {
        return false;
    }
    // Flipping this bit moves the size by 64, up or down; a second call on the same file would put
    // it back.
    bytes[kTargetSizeOffset] ^= 0x40;
    // Computed after the flip and without the last four bytes, which hold the CRC itself, low byte
    // first: 0x11223344 is stored as 44 33 22 11.
    const std::uint32_t crc = dfuse::dfuCrc(std::span(bytes).first(bytes.size() - 4));
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

VirtualSetup attachVirtualDevice(virtual_dfu::DeviceOptions options,
                                 std::shared_ptr<virtual_dfu::Clock> clock) {
    VirtualSetup setup;
    setup.bus = std::make_shared<virtual_dfu::VirtualUsbBus>();
    setup.device = std::make_shared<virtual_dfu::VirtualDfuDevice>(std::move(options), clock);
    setup.path = setup.bus->attach(setup.device);
    dfuse::useUsbBus(setup.bus);
    return setup;
}

using Clock = std::chrono::steady_clock;

// Returns only on a status of 100 or an outcome that is no longer running; there is no time limit,
// and a missing outcome counts as not ended yet. The caller takes launched before its launch call,
// so the duration includes that call.
PhaseResult follow(dfuse::Session& session, DfuOperationId id, Clock::time_point launched,
                   std::chrono::microseconds pollInterval) {
    PhaseResult phase;
    phase.launched = true;
    OperationContext record{};
    for (;;) {
        session.getOperationStatus(id, &record);
        phase.percents.push_back(record.percent);
        if (record.percent == 100) {
            phase.completed = true;
            break;
        }
        const auto outcome = session.operationOutcome(id);
        if (outcome && !outcome->running) {
            // It may have reached 100 since the status was read.
            session.getOperationStatus(id, &record);
            phase.percents.push_back(record.percent);
            phase.completed = record.percent == 100;
            phase.error = outcome->error;
            break;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    phase.duration = Clock::now() - launched;
    return phase;
}

namespace {

// Each early return leaves the later fields at their defaults, so succeeded() is false for it. An
// erase that ends short of 100 never leads to a write.
FlashResult flashOne(STUAPI& stuapi, const FileToFlash& file, const FlashOptions& options) {
    FlashResult result;
    const auto eraseStart = Clock::now();
    if (stuapi.LoadAndLaunch(file.file.string(), file.alternateSetting) != 1) {
        return result;
    }
    result.checked = true;
    result.erase = follow(*options.session, stuapi.operationId(), eraseStart, options.pollInterval);
    if (!result.erase.completed) {
        return result;
    }
    if (options.betweenPhases) {
        options.betweenPhases();
        // As a run does after the device went away and came back.
        if (stuapi.HoldDevice() != 1) {
            return result;
        }
    }
    const auto writeStart = Clock::now();
    if (stuapi.LaunchWrite() != 1) {
        return result;
    }
    result.write = follow(*options.session, stuapi.operationId(), writeStart, options.pollInterval);
    if (const auto outcome = stuapi.OperationOutcome()) {
        result.bytes = outcome->bytes;
        result.checkedBytes = outcome->checkedBytes;
    }
    stuapi.StopOperation();
    return result;
}

}  // namespace

std::vector<FlashResult> flashFiles(const std::vector<FileToFlash>& files,
                                    const FlashOptions& options) {
    // Files never reached keep a default entry, which reports failure. If the second of three
    // files fails, afterFile is called with 0 and 1, and the third entry stays as it is here.
    std::vector<FlashResult> results(files.size());
    STUAPI stuapi(options.devicePath.empty()
                      ? device::makeUsbDfuInterfaceSource()
                      : device::pinnedTo(device::makeUsbDfuInterfaceSource(), options.devicePath),
                  options.mode, *options.session);
    if (stuapi.IsDevicePresent("STM Device in DFU Mode") != 1 || stuapi.HoldDevice() != 1) {
        return results;
    }
    for (const FileToFlash& file : files) {
        if (stuapi.CheckFile(file.file.string(), file.alternateSetting) != 1) {
            return results;
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        results[i] = flashOne(stuapi, files[i], options);
        if (options.afterFile) {
            options.afterFile(i);
        }
        if (!results[i].succeeded()) {
            break;
        }
    }
    return results;
}

FlashResult flashFile(const std::filesystem::path& file, std::int32_t alternateSetting,
                      const FlashOptions& options) {
    return flashFiles({{file, alternateSetting}}, options).front();
}

bool memoryHolds(const virtual_dfu::VirtualDfuDevice& device, std::uint8_t alternateSetting,
                 const Element& element) {
    const std::vector<std::uint8_t> memory = device.memoryContents(alternateSetting);
    const std::uint32_t base = device.options().memories.at(alternateSetting).baseAddress;
    // With base 0x08000000, address 0x08004000 gives offset 0x4000. An address below the base
    // wraps around in 32 bits to a large offset, which a 64-bit size_t carries into the bounds
    // check below.
    const std::size_t offset = element.address - base;
    if (offset + element.bytes.size() > memory.size()) {
        return false;
    }
    return std::equal(element.bytes.begin(), element.bytes.end(), memory.begin() + offset);
}

}  // namespace virtual_flash
