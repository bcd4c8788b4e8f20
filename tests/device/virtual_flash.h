// Flashing the in-process virtual device the way the update run does it,
// through STUAPI and the C calls, for the tests and the benchmark of the USB
// half of the DfuSe library.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dfuse/dfuse.h"
#include "tools/virtual_device/virtual_usb_bus.h"

namespace virtual_flash {

struct Element {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;
};

// Bytes that differ from block to block and from erased memory.
std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint8_t seed);

// Writes a DfuSe file with one image for the alternate setting.
std::filesystem::path writeDfuseFile(const std::filesystem::path& path,
                                     std::uint8_t alternateSetting,
                                     const std::vector<Element>& elements);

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
    bool succeeded() const { return checked && erase.completed && write.completed; }
};

// CheckFile, LoadAndLaunch, then the erase and the write polled to 100 as
// the sequencer does, every pollInterval.
FlashResult flashFile(const std::filesystem::path& file, std::int32_t alternateSetting,
                      std::chrono::microseconds pollInterval = std::chrono::microseconds(500));

// The memory of one alternate setting at an address, as long as the bytes.
bool memoryHolds(const virtual_dfu::VirtualDfuDevice& device, std::uint8_t alternateSetting,
                 const Element& element);

}  // namespace virtual_flash
