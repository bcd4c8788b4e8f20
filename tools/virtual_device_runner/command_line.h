// The runner's command line:
//   tavik-virtual-device [OPTIONS] -- COMMAND [ARGS...]
// Options choose the device's memories, speed and faults, when it is plugged
// in and out, where its request log and memories go, another vendor's DFU
// device beside it, and whether the command may open it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/virtual_device/device_faults.h"

namespace tavik::vdev {

// Where another vendor's DFU device sits: on the port before ours, or after it.
enum class OtherDevicePlace { Before, After };

struct RunnerOptions {
    std::optional<std::filesystem::path> memoryFile;  // loaded if present, saved at exit
    std::optional<std::filesystem::path> rawFolder;   // one raw file per alternate setting, at exit
    std::optional<std::filesystem::path> requestLog;
    double speedFactor = 1.0;
    std::optional<std::chrono::milliseconds> plugAt;  // start unplugged, plug in then
    std::vector<std::chrono::milliseconds> unplugAt;
    std::vector<std::chrono::milliseconds> replugAt;
    virtual_dfu::Faults faults;
    std::optional<OtherDevicePlace> otherDevice;
    bool noAccess = false;              // the command may not open the device node
    bool heldByAnotherProgram = false;  // claiming the DFU interface fails as taken
    std::vector<std::string> command;
};

struct ParseResult {
    RunnerOptions options;
    std::string error;  // empty on success
    bool helpRequested = false;
};

ParseResult parseCommandLine(const std::vector<std::string>& arguments);
const char* usageText();

}  // namespace tavik::vdev
