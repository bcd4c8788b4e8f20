// Update-file names: the wildcard match and the fields of a name.
#include "update/update_file_names.h"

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

}  // namespace update
