// The texts the update engine shows: the four message boxes of a run, the
// boxes for a device this program may not open or another holds, for a run
// that keeps failing, for a device lost during a run, for files written but
// not checked, for an opened file that is no update file and for a folder
// handed over during an update, and the wording of steps, places in a run,
// durations and stalls. The boxes' words are engine texts, for each face to
// put in its language; the log takes their English.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "update/engine_text.h"
#include "update/restart_limit.h"

namespace update {

inline constexpr TextPattern selectFileMessage =
    UPDATE_TEXT("update", "Select the file to update...");
inline constexpr TextPattern connectCableMessage =
    UPDATE_TEXT("update", "Please connect the cable!!");
inline constexpr TextPattern fileLoadingErrorMessage =
    UPDATE_TEXT("update", "DFU File Loading Error!!");
inline constexpr TextPattern fileMismatchMessage =
    UPDATE_TEXT("update", "DFU File is not match!! Please, Check file type");

inline constexpr TextPattern noAccessMessage = UPDATE_TEXT(
    "update",
    "The device is connected, but this program is not allowed to open it.\n\n"
    "Access is given by the rule /usr/lib/udev/rules.d/70-tavik-smart-update.rules, which the "
    "program's package installs. Install the package, run \"sudo udevadm control --reload\", "
    "plug the device in again and start the installed program.");

inline constexpr TextPattern anotherCopyMessage =
    UPDATE_TEXT("update", "The device is being updated by another Tavik Smart Update window");

inline constexpr TextPattern anotherProgramMessage = UPDATE_TEXT(
    "update", "Another program is using the device. Close that program, then press Update again.");

// The detail of "Please connect the cable!!".
EngineText noDeviceDetail();

inline constexpr TextPattern uncheckedFilesDetail = UPDATE_TEXT(
    "update",
    "The device refused to read back what was written, as a device under read protection "
    "does. The files' erase and write went through without error.");

// The box of a file opened from the file manager that cannot be used: its
// text names the file; the explanation is one of the reasons below, then the
// note on the folder.
EngineText openedFileMessage(const std::string& name);
EngineText openedFileExplanation(const TextPattern& why);
inline constexpr TextPattern notAnUpdateFileName = UPDATE_TEXT(
    "update",
    "Update files are named ZORVELANT_model_DB_revision.dfu (camera database), "
    "ZORVELANT_model_VOICE_revision.dfu (voice prompts) or ZORVELANT_model_FW_revision.dfu "
    "(firmware), and this name is none of them.");
inline constexpr TextPattern twoKindsName = UPDATE_TEXT(
    "update", "Its name fits more than one kind of update file, so it is taken for none of them.");
inline constexpr TextPattern notADfuseFile =
    UPDATE_TEXT("update",
                "Its name is that of an update file, but it does not begin as every update file "
                "does, with the DfuSe signature: it is damaged, or a file of another kind.");
inline constexpr TextPattern unreadableOpenedFile = UPDATE_TEXT("update", "It cannot be read.");

// The box when a later start hands its folder over during an update: the
// text, and the explanation that names the folder.
inline constexpr TextPattern folderKeptMessage =
    UPDATE_TEXT("update", "The folder does not change during an update.");
EngineText folderKeptExplanation(const std::filesystem::path& folder);

// A folder as the log and the boxes name it: absolute, without "." parts.
std::string folderText(const std::filesystem::path& folder);

// The detail of "Select the file to update...": where the files were looked
// for and under which names, or why that folder cannot be read.
EngineText noUpdateFilesDetail(const std::filesystem::path& folder);

// The explanation of a file that cannot be used: its cause, and that nothing
// was erased when nothing was.
EngineText unusableFileExplanation(const std::string& cause, bool erased);

// Where a run is or was: "the write of FILE", "the check of FILE at 46 %"
// (checking: the write's reading back).
EngineText placeInRun(RunStep step, bool checking, const std::string& file,
                      std::optional<uint8_t> percent);

// Where a run is before its first file's erase: the check of its whole set,
// or the loading of one file.
EngineText setCheckPlace();
// Where a dry run is while it compares the files with the device, and while
// it compares one of them.
EngineText comparisonPlace();
EngineText fileComparisonPlace(const std::string& file);
EngineText loadingPlace(const std::string& file);

// One failed attempt as the log records it and the box of a stopped run
// lists it: "FILE: the erase failed at 46 % after 2.41 s: CAUSE" (no percent
// and no time for the loading).
EngineText failedAttempt(const std::string& file, RunStep step, uint8_t percent,
                         std::chrono::steady_clock::duration after, const EngineText& cause);

// The causes of failed attempts that the engine itself finds.
EngineText writeNotStartedCause(const std::string& deviceCause);
EngineText lostAndBackCause(const EngineText& where);

// The box of a run that failed too often without getting further: the step
// and file of the failure that got furthest, and its cause.
EngineText stoppedRunMessage(const std::string& file, RunStep step, const EngineText& cause);

// The words of a run that ended because the device went away during it and
// did not come back; where is placeInRun's. Partial: an erase had been
// launched, so the device holds a partial update.
EngineText lostDeviceMessage(const EngineText& where, bool partial);
EngineText lostDeviceDetail(const EngineText& where);

// The words of a dry run that lost the device during where ("the
// comparison of FILE").
EngineText dryRunLostDeviceMessage(const EngineText& where);

// The box of a dry run that the device failed, during where.
EngineText deviceFailedMessage(const EngineText& where);

// The box of a run that wrote files it could not check; files as listed
// with listText.
EngineText uncheckedFilesMessage(const std::vector<std::string>& files);

// "a", "a and b", "a, b and c".
EngineText listText(const std::vector<std::string>& items);

// "loading", "erase" or "write", as the log names the steps.
const char* stepName(RunStep step);

// The cause of a stalled erase or write.
EngineText stallCause(uint8_t percent);

// "2.41 s".
std::string durationText(std::chrono::steady_clock::duration duration);

}  // namespace update
