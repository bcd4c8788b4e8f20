// Outside text on one line: file names, target names and paths reach the log,
// standard error and the tools' reports with every control character made
// visible, so that a name can neither end a line and forge the next one nor
// send a terminal its commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// A C1 control character (U+0080 to U+009F), which some terminals obey like
// ESC [ and the like; as a single byte it is the same range in Latin-1.
inline bool isC1Control(std::uint32_t codePoint) {
    return codePoint >= 0x80 && codePoint <= 0x9F;
}

// text with its control characters escaped: \n, \r and \t for those three,
// \xHH for the other C0 characters, DEL and a C1 byte outside a UTF-8
// sequence (as in a Latin-1 name), \u00HH for a C1 character written in
// UTF-8, and \\ for the backslash itself, so that what was escaped reads
// back unambiguously. Every other byte is kept as it is.
std::string escapeControls(std::string_view text);

}  // namespace text
