// The choice of the update files: names sorted into slots and models, then
// the newest of each kind of each model.
#include "update/update_file_choice.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <system_error>

#include "update/update_file_names.h"

namespace update {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string upperCased(std::string_view text) {
    std::string upper(text);
    std::ranges::transform(upper, upper.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

// The run of digits at the start of text, without its leading zeros.
std::string_view numberAt(std::string_view text, std::size_t& length) {
    length = 0;
    while (length < text.size() && isDigit(text[length])) {
        ++length;
    }
    std::string_view digits = text.substr(0, length);
    while (digits.size() > 1 && digits.front() == '0') {
        digits.remove_prefix(1);
    }
    return digits;
}

// The slots whose masks the name matches.
std::vector<int> slotsOf(std::string_view name) {
    std::vector<int> slots;
    for (int slot = 0; slot < slotCount; ++slot) {
        if (matchesFileMask(name, slotTable[slot].mask)) {
            slots.push_back(slot);
        }
    }
    return slots;
}

std::string kindsText(const std::vector<int>& slots) {
    std::string text;
    for (const int slot : slots) {
        text += (text.empty() ? "" : ", ") + std::string(slotTable[slot].label);
    }
    return text;
}

// Whether a is the better choice of two files of one kind and model.
bool newer(const std::string& a, const std::string& b) {
    const int order = compareRevisions(revisionFromName(a), revisionFromName(b));
    return order != 0 ? order > 0 : a < b;
}

}  // namespace

int compareRevisions(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty()) {
        if (isDigit(a.front()) && isDigit(b.front())) {
            std::size_t lengthA = 0;
            std::size_t lengthB = 0;
            const std::string_view numberA = numberAt(a, lengthA);
            const std::string_view numberB = numberAt(b, lengthB);
            if (numberA.size() != numberB.size()) {
                return numberA.size() < numberB.size() ? -1 : 1;
            }
            if (const int order = numberA.compare(numberB); order != 0) {
                return order < 0 ? -1 : 1;
            }
            a.remove_prefix(lengthA);
            b.remove_prefix(lengthB);
            continue;
        }
        if (a.front() != b.front()) {
            return static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front())
                       ? -1
                       : 1;
        }
        a.remove_prefix(1);
        b.remove_prefix(1);
    }
    return a.empty() ? (b.empty() ? 0 : -1) : 1;
}

FolderScan scanFolder(const std::filesystem::path& folder) {
    FolderScan scan;
    // Every name of each slot, per model.
    std::map<std::string, std::array<std::vector<std::string>, slotCount>> candidates;
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    if (error) {
        scan.folderError = error.message();
        return scan;
    }
    for (const std::filesystem::directory_iterator end; entry != end; entry.increment(error)) {
        if (error) {
            scan.folderError = error.message();
            break;
        }
        // Only a regular file, after following a link, can be read without
        // waiting: a named pipe would hold the reader until a writer comes.
        // A dangling link is no file at all.
        std::error_code typeError;
        if (!entry->is_regular_file(typeError)) {
            continue;
        }
        std::string name = entry->path().filename().string();
        const std::vector<int> slots = slotsOf(name);
        if (slots.size() > 1) {
            scan.passedOver.push_back({name, "its name fits more than one kind of update file (" +
                                                 kindsText(slots) +
                                                 "), so it is not taken for either"});
        } else if (slots.size() == 1) {
            candidates[upperCased(modelFromName(name))][slots.front()].push_back(std::move(name));
        }
    }
    for (auto& [key, slots] : candidates) {
        ModelFiles chosen;
        for (int slot = 0; slot < slotCount; ++slot) {
            std::vector<std::string>& names = slots[slot];
            if (names.empty()) {
                continue;
            }
            std::ranges::sort(names, newer);
            chosen.files[slot] = names.front();
            for (std::size_t other = 1; other < names.size(); ++other) {
                const bool sameRevision = compareRevisions(revisionFromName(names[other]),
                                                           revisionFromName(names.front())) == 0;
                scan.passedOver.push_back(
                    {names[other], std::string(sameRevision ? "the same revision as "
                                                            : "an older revision than ") +
                                       names.front() + ", which is taken"});
            }
            if (chosen.model.empty()) {
                chosen.model = modelFromName(names.front());
            }
        }
        scan.models.push_back(std::move(chosen));
    }
    std::ranges::sort(scan.passedOver, {}, &PassedOver::name);
    return scan;
}

}  // namespace update
