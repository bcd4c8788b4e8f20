// The runner's command line:
//   tavik-virtual-device [OPTIONS] -- COMMAND [ARGS...]
// Options choose the device's memories, speed and faults, when it is plugged
// in and out, and where its request log and memories go.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/virtual_device/device_faults.h"

namespace tavik::vdev {

struct RunnerOptions {
    std::optional<std::filesystem::path> memoryFile;  // loaded if present, saved at exit
    std::optional<std::filesystem::path> rawFolder;   // one raw file per alternate setting, at exit
    std::optional<std::filesystem::path> requestLog;
    double speedFactor = 1.0;
    std::optional<std::chrono::milliseconds> plugAt;  // start unplugged, plug in then
    std::vector<std::chrono::milliseconds> unplugAt;
    std::vector<std::chrono::milliseconds> replugAt;
    virtual_dfu::Faults faults;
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
