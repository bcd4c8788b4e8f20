// The texts the update sequencer shows and logs: the four message boxes of
// a run, the boxes for a device this program may not open or another holds,
// for a run that keeps failing, for a device lost during a run and for files
// written but not checked, and the wording of steps, durations and stalls.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

inline constexpr const char* anotherCopyMessage =
    "The device is being updated by another Tavik Smart Update window";

inline constexpr const char* anotherProgramMessage =
    "Another program is using the device. Close that program, then press Update again.";

inline constexpr const char* noDeviceDetail =
    "No device in DFU mode (USB ID 0483:DF11) is attached.";

// A folder as the log and the boxes name it: absolute, without "." parts.
std::string folderText(const std::filesystem::path& folder);

// The detail of "Select the file to update...": where the files were looked
// for and under which names, or why that folder cannot be read.
std::string noUpdateFilesDetail(const std::filesystem::path& folder);

// The box of a run that failed too often without getting further: the step
// and file of the failure that got furthest, and its cause.
std::string stoppedRunMessage(const std::string& file, RunStep step, const std::string& cause);

// The box of a run that ended because the device went away during it and
// did not come back; where is "the write of FILE" and the like.
std::string lostDeviceMessage(const std::string& where);

// The box of a run that wrote files it could not check; files as listed
// with listText.
std::string uncheckedFilesMessage(const std::vector<std::string>& files);

// "a", "a and b", "a, b and c".
std::string listText(const std::vector<std::string>& items);

// "loading", "erase" or "write".
const char* stepName(RunStep step);

// The cause of a stalled erase or write.
std::string stallCause(uint8_t percent);

// "2.41 s".
std::string durationText(std::chrono::steady_clock::duration duration);

}  // namespace update
