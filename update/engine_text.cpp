// The engine's words in English.
#include "update/engine_text.h"

namespace update {

EngineText::EngineText(TextPattern pattern, std::vector<EngineText> values)
    : hasPattern_(true), pattern_(pattern), values_(std::move(values)) {}

EngineText EngineText::Verbatim(std::string words) {
    EngineText text;
    text.verbatim_ = std::move(words);
    return text;
}

// With a pattern, only its source text counts: a pattern of just "%1" is not empty even when its
// value is.
bool EngineText::empty() const {
    return hasPattern_ ? std::string_view(pattern_.source).empty() : verbatim_.empty();
}

std::string EngineText::English() const {
    if (!hasPattern_) {
        return verbatim_;
    }
    // Values can hold patterns of their own, so each is rendered to plain words first, by
    // recursion.
    std::vector<std::string> words;
    for (const EngineText& value : values_) {
        words.push_back(value.English());
    }
    return fillIn(pattern_.source, words);
}

// Works in one pass over the pattern, so a "%1" inside an inserted value stays as it is.
std::string fillIn(std::string_view pattern, const std::vector<std::string>& values) {
    std::string text;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        const char c = pattern[at];
        // Only one digit is read: "%12" gives the first value followed by "2".
        if (c == '%' && at + 1 < pattern.size() && pattern[at + 1] >= '1' &&
            pattern[at + 1] <= '9') {
            const std::size_t place = static_cast<std::size_t>(pattern[at + 1] - '1');
            // A placeholder without a value stays in the text: "%1 of %2" with only "3" gives "3
            // of %2".
            if (place < values.size()) {
                text += values[place];
                ++at;
                continue;
            }
        }
        text += c;
    }
    return text;
}

}  // namespace update
