// The words of the engine's boxes and of its model label, in a form each face
// can put in its own language: an English pattern, marked for the
// translators' tools, with numbered places (%1 to %9) for its values. A value
// is either words shown as they are (file and model names, numbers, folders,
// causes the device side reports) or another pattern. The engine has no Qt:
// the window looks each pattern up in its context with
// QCoreApplication::translate, the command line fills the English in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace update {

// An English text and the context its translations are kept under.
struct TextPattern {
    const char* context;
    const char* source;
};

// Marks a pattern for translation and leaves it as it is: lupdate reads
// UPDATE_TEXT as QT_TRANSLATE_NOOP (tools/update-translations.sh tells it so).
#define UPDATE_TEXT(context, source) (::update::TextPattern{context, source})

class EngineText {
public:
    // No words.
    EngineText() = default;
    EngineText(TextPattern pattern, std::vector<EngineText> values = {});

    // Words never translated.
    static EngineText Verbatim(std::string words);

    bool empty() const;
    std::string English() const;

    // The pattern, or none for words shown as they are.
    const TextPattern* pattern() const { return hasPattern_ ? &pattern_ : nullptr; }
    const std::string& verbatim() const { return verbatim_; }
    const std::vector<EngineText>& values() const { return values_; }

private:
    bool hasPattern_ = false;
    TextPattern pattern_{"", ""};
    std::vector<EngineText> values_;
    std::string verbatim_;
};

// The pattern with each %1 to %9 replaced by the value of that number, all at
// once (a value that holds "%1" stays as it is); any other per-cent sign, and
// a place without a value, stays as it is.
std::string fillIn(std::string_view pattern, const std::vector<std::string>& values);

}  // namespace update
