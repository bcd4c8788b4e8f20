// The words of a dry run's counts.
#include "update/file_comparison.h"

namespace update {

// Puts the counts into one line: sectors, matching, blank and differing are always given, even as
// 0, while unknown sectors and the reason for them are added only when there are some to tell.
std::string countsText(const FileComparison& comparison) {
    std::string text = std::to_string(comparison.sectors) +
                       (comparison.sectors == 1 ? " sector: " : " sectors: ") +
                       std::to_string(comparison.matching) + " matching, " +
                       std::to_string(comparison.blank) + " blank, " +
                       std::to_string(comparison.differing) + " differing";
    if (comparison.unread > 0) {
        text += ", " + std::to_string(comparison.unread) + " unknown";
    }
    // A refusal comes first and is told even when unread is 0.
    if (comparison.readsRefused) {
        text += " (the device refuses to read its memory)";
    } else if (comparison.unread > 0) {
        text += " (the device did not read them)";
    }
    return text;
}

}  // namespace update
