// The runner's command line:
//   tavik-virtual-device [OPTIONS] -- COMMAND [ARGS...]
// Options choose how many of our devices there are, their memories, speed
// and faults, when each is plugged in and out, where their request logs and
// memories go, another vendor's DFU device beside them, and whether the
// command may open them. Plugging, fault and access options apply to every
// device, or to one alone after --device K.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/virtual_device/device_faults.h"

namespace tavik::vdev {

// Where another vendor's DFU device sits: on the port before ours, or after them.
enum class OtherDevicePlace { Before, After };

constexpr int kMaxDevices = 8;

// What one of our devices is set up with.
struct DeviceSettings {
    std::optional<std::chrono::milliseconds> plugAt;  // start unplugged, plug in then
    std::vector<std::chrono::milliseconds> unplugAt;
    std::vector<std::chrono::milliseconds> replugAt;
    virtual_dfu::Faults faults;
    bool noAccess = false;              // the command may not open the device node
    bool heldByAnotherProgram = false;  // claiming the DFU interface fails as taken
};

struct RunnerOptions {
    // As given, for device 1; see fileOfDevice() for the others'.
    std::optional<std::filesystem::path> memoryFile;  // loaded if present, saved at exit
    std::optional<std::filesystem::path> rawFolder;   // one raw file per alternate setting, at exit
    std::optional<std::filesystem::path> requestLog;
    double speedFactor = 1.0;
    std::optional<OtherDevicePlace> otherDevice;
    std::vector<DeviceSettings> devices = {DeviceSettings{}};  // device 1 first
    std::vector<std::string> command;
};

struct ParseResult {
    RunnerOptions options;
    std::string error;  // empty on success
    bool helpRequested = false;
};

ParseResult parseCommandLine(const std::vector<std::string>& arguments);
const char* usageText();

// Where device `number` (1 for the first) keeps a memory file, raw folder or
// request log given on the command line: device 1 uses it as given, device K
// the same name with ".K" appended ("mem.bin.2", "raw.3").
std::filesystem::path fileOfDevice(const std::filesystem::path& given, int number);

}  // namespace tavik::vdev
