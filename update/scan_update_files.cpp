// The one-time scan for update files: records each slot's file for the
// sequencer, shows what was found in the rows and the model label, and logs
// it.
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
    for (int slot = 0; slot < slotCount; ++slot) {
        const std::string& name = found[slot];
        if (name.empty()) {
            continue;
        }
        slotFile[slot] = name;
        window_.SetRowRevision(slot, " " + revisionFromName(name));
        window_.SetRowImage(slot, foundFileImage);
        window_.SetModelLabel(modelFromName(name));
    }
    window_.StopTimer(TimerId::FileScanTimer);
}

}  // namespace update
