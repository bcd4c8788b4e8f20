// Flashing the in-process virtual device the way the update run does it,
// through STUAPI and the calls of a DfuSe session, for the tests and the
// benchmark of the USB half of the DfuSe library.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/update_mode.h"
#include "dfuse/dfuse.h"
#include "dfuse/session.h"
#include "tools/virtual_device/virtual_usb_bus.h"

namespace virtual_flash {

struct Element {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;
};

// Bytes that differ from block to block and from erased memory.
std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint8_t seed);

// The sample update set, in the order an update run takes it: the camera
// database and the voice prompts one after the other in serial flash, the
// firmware in internal flash. Full sizes are those of a real set; small ones
// keep tests quick. Each file holds patternBytes(size, seed) at its address.
struct SetFile {
    const char* name;  // without ".dfu"
    std::uint8_t alternate;
    std::uint32_t address;
    std::size_t fullSize;
    std::size_t smallSize;
    std::uint8_t seed;
};
inline constexpr SetFile kUpdateSet[] = {
    {"ZORVELANT_K7_DB_0412", 1, 0x90000000, 2 * 1024 * 1024, 100 * 1024, 1},
    {"ZORVELANT_K7_VOICE_0301", 1, 0x90200000, 6 * 1024 * 1024, 150 * 1024, 2},
    {"ZORVELANT_K7_FW_0207", 0, 0x08000000, 512 * 1024, 40 * 1024, 3},
};

// Writes a DfuSe file with one image for the alternate setting.
std::filesystem::path writeDfuseFile(const std::filesystem::path& path,
                                     std::uint8_t alternateSetting,
                                     const std::vector<Element>& elements);

// One target of a DfuSe file: its alternate setting and elements.
struct Target {
    std::uint8_t alternate = 0;
    std::vector<Element> elements;
};

// Writes a DfuSe file with these targets, in this order.
std::filesystem::path writeDfuseFile(const std::filesystem::path& path,
                                     const std::vector<Target>& targets);

// Damages a DfuSe file written above where a reader must find it: its
// target's size field at byte 277 no longer matches its elements, and the
// CRC is made to match again, so that only the structure is wrong.
bool damageTargetSize(const std::filesystem::path& path);

// The in-process device on its bus, made the bus of the DfuSe calls.
struct VirtualSetup {
    std::shared_ptr<virtual_dfu::VirtualUsbBus> bus;
    std::shared_ptr<virtual_dfu::VirtualDfuDevice> device;
    std::string path;
};
VirtualSetup attachVirtualDevice(
    virtual_dfu::DeviceOptions options,
    std::shared_ptr<virtual_dfu::Clock> clock = std::make_shared<virtual_dfu::SteadyClock>());

struct PhaseResult {
    bool launched = false;
    bool completed = false;                // reached 100
    std::vector<std::uint8_t> percents;    // every status read, in order
    std::chrono::nanoseconds duration{0};  // from the launch to 100 or the end
    std::string error;                     // how the operation ended, if not at 100
};

struct FlashResult {
    bool checked = false;  // CheckFile and LoadAndLaunch both gave 1
    PhaseResult erase;
    PhaseResult write;
    // What the write proved, once it reached 100: its bytes, and how many of
    // them it found in place or read back equal.
    std::uint64_t bytes = 0;
    std::uint64_t checkedBytes = 0;
    bool succeeded() const { return checked && erase.completed && write.completed; }
};

// Polls the operation of the session until 100 or until it has ended
// without it.
PhaseResult follow(dfuse::Session& session, DfuOperationId operationId,
                   std::chrono::steady_clock::time_point launched,
                   std::chrono::microseconds pollInterval);

struct FlashOptions {
    device::UpdateMode mode = device::UpdateMode::Plain;
    // The session the run works in.
    dfuse::Session* session = &dfuse::defaultSession();
    // The device the run is for; empty: the one an update run would find.
    std::string devicePath;
    std::chrono::microseconds pollInterval{500};
    // Called once the erase has reached 100, before the write is launched.
    std::function<void()> betweenPhases;
    // Called after each file of a run, with its index, before the next.
    std::function<void(std::size_t)> afterFile;
};

struct FileToFlash {
    std::filesystem::path file;
    std::int32_t alternateSetting = 0;
};

// One update run as the sequencer makes it: the device held from its first
// request to its end, every file checked against it (CheckFile) before the
// first erase, then for each file LoadAndLaunch and the erase and the write
// polled to 100 every pollInterval. A file that fails ends the run; the
// files after it are not flashed. One result per file. Runs for different
// devices may go on at once, each on a thread of its own.
std::vector<FlashResult> flashFiles(const std::vector<FileToFlash>& files,
                                    const FlashOptions& options = {});

// A run of the one file.
FlashResult flashFile(const std::filesystem::path& file, std::int32_t alternateSetting,
                      const FlashOptions& options = {});

// The memory of one alternate setting at an address, as long as the bytes.
bool memoryHolds(const virtual_dfu::VirtualDfuDevice& device, std::uint8_t alternateSetting,
                 const Element& element);

}  // namespace virtual_flash
