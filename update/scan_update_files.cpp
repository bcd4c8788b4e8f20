// The scan for update files in the update folder: records the files the
// choice took, shows them in the rows and the model label, and logs what was
// found and what was passed over. When the folder holds the files of more
// than one model, nothing is taken until the user chooses the model at the
// next Update. The scan runs once at start-up, and again on a folder the user
// chooses or hands over while no run is in progress.
#include <algorithm>

#include "update/run_messages.h"

#include "update/update_engine.h"
#include "update/update_file_names.h"

namespace update {
namespace {

std::string filesText(const std::array<std::string, slotCount>& files) {
    std::string text;
    for (int slot = 0; slot < slotCount; ++slot) {
        text += std::string(slot ? ", " : " ") + std::string(slotTable[slot].label) + " " +
                (files[slot].empty() ? "none" : files[slot]);
    }
    return text;
}

}  // namespace

void UpdateEngine::ScanUpdateFiles() {
    folderScan_ = scanFolder(updateFolder_);
    const std::vector<ModelFiles>& models = folderScan_.models;
    std::string event = "update files in " + folderText(updateFolder_) + ":";
    if (!folderScan_.folderError.empty()) {
        event += " the folder cannot be read: " + folderScan_.folderError;
    } else if (models.empty()) {
        event += filesText({});
    }
    for (const ModelFiles& found : models) {
        event += (models.size() > 1
                      ? (&found == &models.front() ? " for " : "; for ") + found.model + ":"
                      : "") +
                 filesText(found.files);
    }
    record(event);
    for (const PassedOver& passed : folderScan_.passedOver) {
        record("passed over " + passed.name + ": " + passed.why);
    }
    if (models.size() == 1) {
        showFiles(models.front().files, EngineText::Verbatim(models.front().model), true);
        slotFile = models.front().files;
        return;
    }
    // With several models, which file of a kind is taken waits for the
    // choice of the model: the rows show only that there is one.
    std::array<std::string, slotCount> anyModel;
    std::vector<std::string> names;
    for (const ModelFiles& found : models) {
        for (int slot = 0; slot < slotCount; ++slot) {
            if (!found.files[slot].empty()) {
                anyModel[slot] = found.files[slot];
            }
        }
        names.push_back(found.model);
    }
    showFiles(anyModel, listText(names), false);
    slotFile = {};
}

// Shows the files in the rows, with their revisions if asked, and the model
// in the label.
void UpdateEngine::showFiles(const std::array<std::string, slotCount>& files,
                             const EngineText& model, bool withRevisions) {
    std::array<FileRow, slotCount> rows;
    for (int slot = 0; slot < slotCount; ++slot) {
        const std::string& name = files[slot];
        rows[slot] = {!name.empty(), withRevisions && !name.empty() ? revisionFromName(name) : ""};
    }
    face_.ShowFiles(rows, model);
}

bool UpdateEngine::ScanFolder(std::filesystem::path folder) {
    if (state_ != RunState::Idle) {
        return false;
    }
    updateFolder_ = std::move(folder);
    ScanUpdateFiles();
    return true;
}

}  // namespace update
