// Reading UTF-8 one character at a time, for text that need not be valid
// UTF-8 (file names and names inside files are only bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace text {

struct Utf8Sequence {
    std::size_t length = 0;  // 0 when the text does not start with a well-formed sequence
    std::uint32_t codePoint = 0;
};

// The well-formed multi-byte UTF-8 sequence at the start of text (two to
// four bytes: no overlong form, no surrogate, nothing past U+10FFFF); length
// 0 for a single byte, or for a byte that starts no well-formed sequence.
Utf8Sequence utf8SequenceAt(std::string_view text);

}  // namespace text
