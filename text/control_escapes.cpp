// Escaping control characters, byte by byte and UTF-8 sequence by sequence.
#include "text/control_escapes.h"

#include <cstdio>

#include "text/utf8_sequence.h"

namespace text {
namespace {

void appendCode(std::string& out, const char* pattern, unsigned value) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, pattern, value);
    out += escaped;
}

}  // namespace

std::string escapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<std::uint8_t>(text[0]);
        std::size_t used = 1;
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            appendCode(out, "\\x%02x", byte);
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else if (const Utf8Sequence sequence = utf8SequenceAt(text); sequence.length > 0) {
            if (isC1Control(sequence.codePoint)) {
                appendCode(out, "\\u%04x", sequence.codePoint);
            } else {
                out += text.substr(0, sequence.length);
            }
            used = sequence.length;
        } else if (isC1Control(byte)) {
            appendCode(out, "\\x%02x", byte);
        } else {
            out += static_cast<char>(byte);
        }
        text.remove_prefix(used);
    }
    return out;
}

}  // namespace text
