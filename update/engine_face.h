// What the update engine tells the one who shows it, the window or the
// command line: the files found, each file's progress by phase, whether
// Update can start a run, the start and end of each run, what a dry run
// found of each file, and the boxes and questions of a run as values. The
// face decides how each looks: the window picks bar colours and icons and
// opens its boxes once the call has returned; the command line prints.
//
// Every call is made on the engine's thread and must return without waiting
// for the user: a question is answered later, through the engine's
// AnswerModel or AnswerFolder, on the engine's thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "update/engine_text.h"
#include "update/file_comparison.h"
#include "update/update_slots.h"

namespace update {

// Where a file's row stands.
enum class Phase {
    Waiting,  // not begun in this run, or the run was reset
    Erasing,
    Writing,
    Checking,  // reading back what was written
    Done,      // written, and checked where the device allows
};

// The words of a message box, for the face to put in its language.
struct Message {
    EngineText text;
    EngineText explanation;  // shown under the text; empty for none
    EngineText detail;       // behind the box's details button; empty for none
};

// What the scan shows of one slot.
struct FileRow {
    bool found = false;
    std::string revision;  // as the name writes it; empty while the model is not chosen
};

enum class RunResult {
    Written,           // every file written, and checked unless the update is plain
    WrittenUnchecked,  // every file written, some could not be read back
    Failed,            // a file or the device failed; the cause says which
    NoAccess,          // the device may not be opened by this program
    DeviceLost,        // the device went away and did not come back
    Stopped,           // asked to stop (closing, a signal)
    Compared,          // a dry run: every file compared with the device, nothing changed
};

struct RunEnd {
    RunResult result = RunResult::Failed;
    std::string cause;  // the box's words in English, empty for Written
};

class EngineFace {
public:
    virtual ~EngineFace() = default;

    // After every scan: what each slot holds, and the model label's text.
    virtual void ShowFiles(const std::array<FileRow, slotCount>& rows, const EngineText& model) = 0;

    // bytes: the file's bytes for its memory of the device; 0 while unknown.
    virtual void ShowProgress(int slot, Phase phase, uint8_t percent, std::uint64_t bytes) = 0;

    // Whether the device is there, so that Update can start a run.
    virtual void ShowDeviceReady(bool ready) = 0;

    // files: the run's set, by slot; empty where the run has none.
    virtual void RunStarted(const std::array<std::string, slotCount>& files) = 0;

    // A dry run compared the slot's file with the device. Only a face that
    // asks for dry runs is told of one; the window never does.
    virtual void ShowComparison(int /*slot*/, const FileComparison& /*comparison*/) {}
    virtual void RunEnded(const RunEnd& end) = 0;

    // A box with one OK button.
    virtual void Tell(const Message& message) = 0;

    // Which model's files to write, none chosen in advance; answered with
    // AnswerModel (none when the user cancels).
    virtual void AskModel(const std::vector<std::string>& models) = 0;

    // No update file was found: tells why, then offers a folder to search,
    // starting at startFolder; answered with AnswerFolder.
    virtual void AskFolder(const Message& why, const std::filesystem::path& startFolder) = 0;
};

}  // namespace update
