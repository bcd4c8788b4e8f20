// The texts the update sequencer shows and logs: the four message boxes of
// a run, the boxes for a device this program may not open and for a run that
// keeps failing, and the wording of steps, durations and stalls.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "update/restart_limit.h"

namespace update {

inline constexpr const char* selectFileMessage = "Select the file to update...";
inline constexpr const char* connectCableMessage = "Please connect the cable!!";
inline constexpr const char* fileLoadingErrorMessage = "DFU File Loading Error!!";
inline constexpr const char* fileMismatchMessage =
    "DFU File is not match!! Please, Check file type";

inline constexpr const char* noAccessMessage =
    "The device is connected, but this program is not allowed to open it.\n\n"
    "Access is given by the rule /usr/lib/udev/rules.d/70-tavik-smart-update.rules, which the "
    "program's package installs. Install the package, run \"sudo udevadm control --reload\", "
    "plug the device in again and start the installed program.";

inline constexpr const char* noDeviceDetail =
    "No device in DFU mode (USB ID 0483:DF11) is attached.";

// A folder as the log and the boxes name it: absolute, without "." parts.
std::string folderText(const std::filesystem::path& folder);

// The detail of "Select the file to update...": where the files were looked
// for and under which names.
std::string noUpdateFilesDetail(const std::filesystem::path& folder);

// The box of a run that failed too often without getting further.
std::string stoppedRunMessage(const std::string& file, RunStep step, const std::string& cause);

// "loading", "erase" or "write".
const char* stepName(RunStep step);

// The cause of a stalled erase or write.
std::string stallCause(uint8_t percent);

// "2.41 s".
std::string durationText(std::chrono::steady_clock::duration duration);

}  // namespace update
