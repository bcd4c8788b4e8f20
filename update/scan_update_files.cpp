// The scan for update files in the update folder: records the files the
// choice took, shows them in the rows and the model label, and logs what was
// found and what was passed over. When the folder holds the files of more
// than one model, nothing is taken until the user chooses the model at the
// next Update. The scan runs once at start-up, and again on a folder the user
// chooses when Update finds no file.
#include <algorithm>

#include "update/run_messages.h"

#include "update/update_file_names.h"
#include "update/update_sequencer.h"

namespace update {
namespace {

std::string filesText(const std::array<std::string, slotCount>& files) {
    std::string text;
    for (int slot = 0; slot < slotCount; ++slot) {
        text += std::string(slot ? ", " : " ") + std::string(slotKinds[slot]) + " " +
                (files[slot].empty() ? "none" : files[slot]);
    }
    return text;
}

}  // namespace

void UpdateSequencer::ScanUpdateFiles() {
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
        showFiles(models.front().files, models.front().model, true);
        slotFile = models.front().files;
    } else {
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
    window_.StopTimer(TimerId::FileScanTimer);
}

// Shows the files in the rows, with their revisions if asked, and the model
// in the label. A row without a file that showed one goes back to the look
// of a slot without a file; the label is left alone while no row shows or
// showed a file.
void UpdateSequencer::showFiles(const std::array<std::string, slotCount>& files,
                                const std::string& model, bool withRevisions) {
    bool changed = false;
    for (int slot = 0; slot < slotCount; ++slot) {
        const std::string& name = files[slot];
        if (!name.empty()) {
            window_.SetRowRevision(slot, " " + (withRevisions ? revisionFromName(name) : ""));
            window_.SetRowImage(slot, foundFileImage);
        } else if (rowShowsFile_[slot]) {
            window_.SetRowRevision(slot, " ");
            window_.SetRowImage(slot, missingFileImage);
        }
        changed = changed || !name.empty() || rowShowsFile_[slot];
        rowShowsFile_[slot] = !name.empty();
    }
    if (changed) {
        window_.SetModelLabel(model);
    }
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

// The folder holds the files of several models: the user picks the one to
// update, and its files are taken and shown. The box holds the window's
// thread while the watcher goes on, so the device is looked at again after it.
bool UpdateSequencer::chooseModel() {
    std::vector<std::string> names;
    for (const ModelFiles& found : folderScan_.models) {
        names.push_back(found.model);
    }
    const std::optional<std::string> chosen = window_.ChooseModel(names);
    const auto found =
        std::ranges::find(folderScan_.models, chosen.value_or(""), &ModelFiles::model);
    if (!chosen || found == folderScan_.models.end()) {
        record("Update pressed; the folder holds update files for " + listText(names) +
               ", and no model was chosen: nothing was updated");
        return false;
    }
    record("model chosen: " + found->model);
    showFiles(found->files, found->model, true);
    slotFile = found->files;
    if (updateState == UpdateState::NoDevice) {
        record(std::string("Update pressed. ") + noDeviceDetail);
        window_.ShowMessage({connectCableMessage, {}, noDeviceDetail});
        return false;
    }
    return updateState == UpdateState::DeviceReady && !busy && !fileInProgress_;
}

}  // namespace update
