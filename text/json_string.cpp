// Escapes quotes, backslashes and control characters (C1 ones too, which a
// terminal may obey when the line is shown), keeps well-formed UTF-8
// sequences and replaces every other byte.
#include "text/json_string.h"

#include <cstdint>
#include <cstdio>

#include "text/control_escapes.h"
#include "text/utf8_sequence.h"

namespace text {
namespace {

void appendCodePoint(std::string& out, std::uint32_t codePoint) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(codePoint));
    out += escaped;
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const auto byte = static_cast<std::uint8_t>(text[0]);
        std::size_t used = 1;
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            appendCodePoint(out, byte);
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else if (const text::Utf8Sequence sequence = text::utf8SequenceAt(text);
                   sequence.length > 0) {
            if (text::isC1Control(sequence.codePoint)) {
                appendCodePoint(out, sequence.codePoint);
            } else {
                out += text.substr(0, sequence.length);
            }
            used = sequence.length;
        } else {
            out += "\\ufffd";
        }
        text.remove_prefix(used);
    }
    out += '"';
    return out;
}

}  // namespace text
