// The scan for update files in the update folder: records each slot's file
// for the sequencer, shows what was found in the rows and the model label,
// and logs it. It runs once at start-up, and again on a folder the user
// chooses when Update finds no file.
#include <algorithm>

#include "update/update_file_names.h"
#include "update/update_sequencer.h"

namespace update {

void UpdateSequencer::ScanUpdateFiles() {
    const std::array<std::string, slotCount> found = findUpdateFiles(updateFolder_);
    constexpr std::array<const char*, slotCount> kinds{"DB", "VOICE", "FW"};
    std::string event = "update files in " + folderText(updateFolder_) + ":";
    for (int slot = 0; slot < slotCount; ++slot) {
        event += std::string(slot ? ", " : " ") + kinds[slot] + " " +
                 (found[slot].empty() ? "none" : found[slot]);
    }
    record(event);
    bool forgotFile = false;
    for (int slot = 0; slot < slotCount; ++slot) {
        const std::string& name = found[slot];
        if (name.empty()) {
            // A file recorded from an earlier folder is not in this one: its
            // row goes back to the look of a slot without a file.
            if (!slotFile[slot].empty()) {
                slotFile[slot].clear();
                window_.SetRowRevision(slot, " ");
                window_.SetRowImage(slot, missingFileImage);
                forgotFile = true;
            }
            continue;
        }
        slotFile[slot] = name;
        window_.SetRowRevision(slot, " " + revisionFromName(name));
        window_.SetRowImage(slot, foundFileImage);
        window_.SetModelLabel(modelFromName(name));
    }
    const bool foundNone = std::all_of(found.begin(), found.end(),
                                       [](const std::string& name) { return name.empty(); });
    if (forgotFile && foundNone) {
        window_.SetModelLabel("");
    }
    window_.StopTimer(TimerId::FileScanTimer);
}

void UpdateSequencer::ScanFolder(std::filesystem::path folder) {
    updateFolder_ = std::move(folder);
    ScanUpdateFiles();
}

// After "Select the file to update..." the user may point at the folder the
// files are in; it is scanned as the start-up folder was.
void UpdateSequencer::OfferFolderChoice() {
    if (std::optional<std::filesystem::path> folder = window_.ChooseUpdateFolder(updateFolder_)) {
        ScanFolder(std::move(*folder));
    }
}

}  // namespace update
