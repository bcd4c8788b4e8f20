// The choice among the update files of a folder: which kind of update file
// each name is, which of several files of one kind and model is the newest,
// and which models the folder holds files for. Names that cannot be told
// apart safely are left out rather than guessed at, and every name left out
// is told with why, for the log.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "update/update_slots.h"

namespace update {

// A name the choice left out, and why, in words for the log.
struct PassedOver {
    std::string name;
    std::string why;
};

// The files chosen for one model: the newest of each kind, empty where the
// folder holds none.
struct ModelFiles {
    std::string model;  // as the chosen files' names write it
    std::array<std::string, slotCount> files;
};

struct FolderScan {
    // In the byte order of the models' upper-cased names; models that differ
    // only in letter case are one model.
    std::vector<ModelFiles> models;
    std::vector<PassedOver> passedOver;
    // Why the folder could not be read; empty when it could.
    std::string folderError;
};

// Compares revisions as numbers where they are numbers: runs of digits by
// their value ("0412" above "0411", "105" above "99"), everything else byte
// for byte. Negative, zero or positive as a is below, equal to or above b.
int compareRevisions(std::string_view a, std::string_view b);

// The regular files of folder (links followed; folders, pipes, devices and
// dangling links left out) whose names match one slot's mask: per model, the
// highest revision of each slot, and of equal revisions the first name in
// byte order. A name that matches the masks of more than one slot is left out.
FolderScan scanFolder(const std::filesystem::path& folder);

}  // namespace update
