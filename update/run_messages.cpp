// The wording of the engine's boxes and of the places and failures of a run.
#include "update/run_messages.h"

#include <cstdio>

#include "update/dfu_mode_device.h"
#include "update/folder_listing.h"
#include "update/run_timing.h"
#include "update/update_slots.h"

namespace update {
namespace {

// Words the boxes, places and failures of a run as patterns whose values are fixed words or
// further patterns. The functions nest: a place from placeInRun or loadingPlace becomes a value of
// a message about a lost device or a stopped run, so each part can be translated by itself before
// the whole is joined. File names, folders, numbers and the device's causes pass through words and
// stay as they are. The log's helpers for steps and durations return plain strings instead.
EngineText words(std::string text) {
    return EngineText::Verbatim(std::move(text));
}

// "2.41", the seconds of durationText.
std::string secondsText(std::chrono::steady_clock::duration duration) {
    char text[32];
    // Rounded to hundredths, so 2414 ms gives "2.41". The unit is left off because failedAttempt's
    // patterns carry their own "s"; durationText adds it.
    std::snprintf(text, sizeof text, "%.2f", std::chrono::duration<double>(duration).count());
    return text;
}

}  // namespace

std::string folderText(const std::filesystem::path& folder) {
    std::filesystem::path text = std::filesystem::absolute(folder).lexically_normal();
    // A path that ended in a slash or "/." has no file name after normalizing: "/data/set/."
    // becomes "/data/set/", and its parent is "/data/set". The root has no file name either and is
    // kept. Symbolic links are not resolved, as the normalizing works on the text alone.
    if (!text.has_filename() && text != text.root_path()) {
        text = text.parent_path();
    }
    return text.string();
}

EngineText noUpdateFilesDetail(const std::filesystem::path& folder) {
    // The folder is opened again here, so one that cannot be listed is reported with the system's
    // cause and not as a folder without update files.
    if (const std::string error = folderListingError(folder); !error.empty()) {
        return {UPDATE_TEXT("update",
                            "The update folder %1 cannot be read: %2; no update file can be "
                            "found there."),
                {words(folderText(folder)), words(error)}};
    }
    // Taken from the table the opened file's name is also matched against, so the names told here
    // follow any change to the masks.
    std::string masks;
    for (const SlotFacts& slot : slotTable) {
        masks += masks.empty() ? "" : ", ";
        masks += slot.mask;
    }
    return {UPDATE_TEXT("update", "No update file was found in %1; the names looked for are %2."),
            {words(folderText(folder)), words(masks)}};
}

EngineText openedFileMessage(const std::string& name) {
    return {UPDATE_TEXT("update", "The file %1 cannot be used for an update."), {words(name)}};
}

EngineText openedFileExplanation(const TextPattern& why) {
    // The reason goes in as a pattern and not through words, so a face can translate it separately
    // from the note on the folder.
    return {UPDATE_TEXT("update",
                        "%1\n\nThe update files of its folder, if there are any, are shown as "
                        "usual."),
            {EngineText(why)}};
}

EngineText folderKeptExplanation(const std::filesystem::path& folder) {
    return {UPDATE_TEXT("update",
                        "Another start of the program asked to show the update files of %1. Open "
                        "them again once this update has ended."),
            {words(folderText(folder))}};
}

EngineText noDeviceDetail() {
    return {UPDATE_TEXT("update", "No device in DFU mode (USB ID %1) is attached."),
            {words(dfuModeDevice::usbId)}};
}

EngineText unusableFileExplanation(const std::string& cause, bool erased) {
    // Once something has been erased, the cause stands alone, because the added sentence would be
    // false.
    if (erased) {
        return words(cause);
    }
    return {UPDATE_TEXT("update", "%1\n\nNothing was erased."), {words(cause)}};
}

EngineText deviceFailedMessage(const EngineText& where) {
    return {UPDATE_TEXT("update", "The device failed during %1."), {where}};
}

EngineText dryRunLostDeviceMessage(const EngineText& where) {
    return {UPDATE_TEXT("update", "The device was lost during %1; nothing was erased or written."),
            {where}};
}

EngineText placeInRun(RunStep step, bool checking, const std::string& file,
                      std::optional<uint8_t> percent) {
    // Loading has no progress, so a percent passed with it is dropped. During a check the step is
    // not looked at: checking decides the words, whatever step is.
    if (!checking && step == RunStep::Load) {
        return loadingPlace(file);
    }
    if (!percent) {
        return {checking                 ? UPDATE_TEXT("update", "the check of %1")
                : step == RunStep::Erase ? UPDATE_TEXT("update", "the erase of %1")
                                         : UPDATE_TEXT("update", "the write of %1"),
                {words(file)}};
    }
    // The last per-cent sign has no digit after it, so filling in leaves it: "the erase of %1 at
    // %2 %" with a.dfu and 46 gives "the erase of a.dfu at 46 %".
    return {checking                 ? UPDATE_TEXT("update", "the check of %1 at %2 %")
            : step == RunStep::Erase ? UPDATE_TEXT("update", "the erase of %1 at %2 %")
                                     : UPDATE_TEXT("update", "the write of %1 at %2 %"),
            {words(file), words(std::to_string(*percent))}};
}

EngineText fileComparisonPlace(const std::string& file) {
    return {UPDATE_TEXT("update", "the comparison of %1"), {words(file)}};
}

EngineText comparisonPlace() {
    // The pattern has no numbered place, so it converts to an EngineText without values.
    return UPDATE_TEXT("update", "the comparison of the update files with the device");
}

EngineText setCheckPlace() {
    return UPDATE_TEXT("update", "the check of the update files");
}

EngineText loadingPlace(const std::string& file) {
    return {UPDATE_TEXT("update", "the loading of %1"), {words(file)}};
}

EngineText failedAttempt(const std::string& file, RunStep step, uint8_t percent,
                         std::chrono::steady_clock::duration after, const EngineText& cause) {
    // percent and after are ignored for a loading failure; callers may pass any values there.
    if (step == RunStep::Load) {
        return {UPDATE_TEXT("update", "%1: the loading failed: %2"), {words(file), cause}};
    }
    // The cause stays an EngineText, so causes such as stallCause's remain translatable inside
    // this text.
    return {step == RunStep::Erase
                ? UPDATE_TEXT("update", "%1: the erase failed at %2 % after %3 s: %4")
                : UPDATE_TEXT("update", "%1: the write failed at %2 % after %3 s: %4"),
            {words(file), words(std::to_string(percent)), words(secondsText(after)), cause}};
}

EngineText writeNotStartedCause(const std::string& deviceCause) {
    return {UPDATE_TEXT("update", "the write could not be started: %1"), {words(deviceCause)}};
}

EngineText lostAndBackCause(const EngineText& where) {
    return {UPDATE_TEXT("update", "the device was lost during %1 and came back"), {where}};
}

EngineText stoppedRunMessage(const std::string& file, RunStep step, const EngineText& cause) {
    // The number is spelled out in the sentence and its translations, so a changed limit must stop
    // the build until the words are changed too.
    static_assert(runTiming::failuresInARow == 3, "the text says three");
    return {UPDATE_TEXT("update",
                        "The update was stopped: it failed three times in a row without getting "
                        "further than %1.\n\nCause: %2\n\nUnplugging the device and plugging it "
                        "back in before pressing Update again may help."),
            {placeInRun(step, false, file, std::nullopt), cause}};
}

EngineText lostDeviceMessage(const EngineText& where, bool partial) {
    // The caller must pass partial as true once an erase has been launched; otherwise the box
    // would claim that the device is untouched.
    if (!partial) {
        return {UPDATE_TEXT("update",
                            "The device was lost during %1 and did not come back; nothing was "
                            "erased."),
                {where}};
    }
    return {UPDATE_TEXT("update",
                        "The device was lost during %1, and now holds a partial update. Once it "
                        "is back, press Update to finish what is not yet in place."),
            {where}};
}

EngineText lostDeviceDetail(const EngineText& where) {
    return {UPDATE_TEXT("update",
                        "The device left the USB bus during %1 and was not back within the next "
                        "checks."),
            {where}};
}

EngineText uncheckedFilesMessage(const std::vector<std::string>& files) {
    // Two whole sentences, not one with a swapped verb, let each translation follow its own
    // grammar. The list must not be empty: it would take the plural form with no name in front.
    return {files.size() == 1
                ? UPDATE_TEXT("update",
                              "%1 was written but could not be checked: the device refuses to "
                              "read its memory back, so what it holds could not be compared "
                              "with the files.")
                : UPDATE_TEXT("update",
                              "%1 were written but could not be checked: the device refuses to "
                              "read its memory back, so what it holds could not be compared "
                              "with the files."),
            {listText(files)}};
}

EngineText listText(const std::vector<std::string>& items) {
    if (items.empty()) {
        return {};
    }
    EngineText text = words(items.front());
    for (std::size_t i = 1; i < items.size(); ++i) {
        // Each round wraps the text so far as the first value of a new pattern, and the last item
        // takes "and". For a, b, c: i = 1 gives "a, b", then i = 2 gives "a, b and c". A single
        // item skips the loop and stays fixed words.
        text = {i + 1 == items.size() ? UPDATE_TEXT("update", "%1 and %2")
                                      : UPDATE_TEXT("update", "%1, %2"),
                {text, words(items[i])}};
    }
    return text;
}

const char* stepName(RunStep step) {
    // With no default case, compilers can warn when a step is added without a name. The empty
    // string after the switch is reached only by a value outside the enumeration.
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

EngineText stallCause(uint8_t percent) {
    // The cast cuts off fractions: a limit of 2500 ms would be told as 2 s, so only a limit in
    // whole seconds is told exactly.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(runTiming::stallLimit);
    return {UPDATE_TEXT("update", "no progress for %1 s at %2 %"),
            {words(std::to_string(seconds.count())), words(std::to_string(percent))}};
}

std::string durationText(std::chrono::steady_clock::duration duration) {
    return secondsText(duration) + " s";
}

}  // namespace update
