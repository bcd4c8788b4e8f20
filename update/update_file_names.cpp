// Update-file names: the wildcard match, the fields of a name and the search
// of a folder for each slot's first matching file.
#include "update/update_file_names.h"

#include <system_error>

namespace update {
namespace {

constexpr int modelField = 1;
constexpr int revisionField = 3;

unsigned char foldCase(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

}  // namespace

bool matchesFileMask(std::string_view name, std::string_view mask) {
    size_t n = 0;
    size_t m = 0;
    size_t lastStar = std::string_view::npos;
    size_t starMatchedUpTo = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            lastStar = m++;
            starMatchedUpTo = n;
        } else if (m < mask.size() && foldCase(mask[m]) == foldCase(name[n])) {
            ++m;
            ++n;
        } else if (lastStar != std::string_view::npos) {
            // Let the last star take one more character and try again.
            m = lastStar + 1;
            n = ++starMatchedUpTo;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') {
        ++m;
    }
    return m == mask.size();
}

std::string nameField(std::string_view name, int index) {
    size_t start = 0;
    for (int skipped = 0; skipped < index; ++skipped) {
        const size_t underscore = name.find('_', start);
        if (underscore == std::string_view::npos) {
            return {};
        }
        start = underscore + 1;
    }
    const size_t end = name.find('_', start);
    return std::string(name.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string removeEvery(std::string_view text, std::string_view piece) {
    std::string result;
    size_t from = 0;
    for (size_t found = text.find(piece); found != std::string_view::npos;
         found = text.find(piece, from)) {
        result.append(text.substr(from, found - from));
        from = found + piece.size();
    }
    result.append(text.substr(from));
    return result;
}

std::string modelFromName(std::string_view name) {
    return nameField(name, modelField);
}

std::string revisionFromName(std::string_view name) {
    return removeEvery(nameField(name, revisionField), ".dfu");
}

std::string firstMatchingFile(const std::filesystem::path& folder, std::string_view mask) {
    std::string first;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        // Only a regular file, after following a link, can be read without
        // waiting: a named pipe would hold the reader until a writer comes.
        // A dangling link is no file at all.
        std::error_code typeError;
        if (!entry->is_regular_file(typeError)) {
            continue;
        }
        std::string name = entry->path().filename().string();
        if (matchesFileMask(name, mask) && (first.empty() || name < first)) {
            first = std::move(name);
        }
    }
    return first;
}

std::array<std::string, slotCount> findUpdateFiles(const std::filesystem::path& folder) {
    std::array<std::string, slotCount> found;
    for (int slot = 0; slot < slotCount; ++slot) {
        found[slot] = firstMatchingFile(folder, updateFileMasks[slot]);
    }
    return found;
}

}  // namespace update
