// The wording of the sequencer's boxes and log entries.
#include "update/run_messages.h"

#include <cstdio>

#include "update/folder_listing.h"
#include "update/update_file_names.h"

namespace update {

std::string folderText(const std::filesystem::path& folder) {
    std::filesystem::path text = std::filesystem::absolute(folder).lexically_normal();
    if (!text.has_filename() && text != text.root_path()) {
        text = text.parent_path();
    }
    return text.string();
}

std::string noUpdateFilesDetail(const std::filesystem::path& folder) {
    if (const std::string error = folderListingError(folder); !error.empty()) {
        return "The update folder " + folderText(folder) + " cannot be read: " + error +
               "; no update file can be found there.";
    }
    std::string masks;
    for (std::string_view mask : updateFileMasks) {
        masks += masks.empty() ? "" : ", ";
        masks += mask;
    }
    return "No update file was found in " + folderText(folder) + "; the names looked for are " +
           masks + ".";
}

std::string stoppedRunMessage(const std::string& file, RunStep step, const std::string& cause) {
    static_assert(RestartLimit::failuresInARow == 3, "the text says three");
    return "The update was stopped: it failed three times in a row without getting further "
           "than the " +
           std::string(stepName(step)) + " of " + file + ".\n\nCause: " + cause +
           "\n\nUnplugging the device and plugging it back in before pressing Update again may "
           "help.";
}

std::string lostDeviceMessage(const std::string& where) {
    return "The device was lost during " + where +
           ", and now holds a partial update. Once it is back, press Update to finish what is "
           "not yet in place.";
}

std::string uncheckedFilesMessage(const std::vector<std::string>& files) {
    return listText(files) + (files.size() == 1 ? " was" : " were") +
           " written but could not be checked: the device refuses to read its memory back, so "
           "what it holds could not be compared with the files.";
}

std::string listText(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return text;
}

const char* stepName(RunStep step) {
    switch (step) {
        case RunStep::Load:
            return "loading";
        case RunStep::Erase:
            return "erase";
        case RunStep::Write:
            return "write";
    }
    return "";
}

std::string stallCause(uint8_t percent) {
    return "no progress for 10 s at " + std::to_string(percent) + " %";
}

std::string durationText(std::chrono::steady_clock::duration duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(duration).count());
    return text;
}

}  // namespace update
