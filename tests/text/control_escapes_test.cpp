// Hostile names made one visible line: every control character escaped, the
// backslash too so that escapes read back unambiguously, and every other
// byte, letters of any script and bytes of other encodings, kept as it is.
#include "text/control_escapes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EscapeCase {
    const char* name;
    // A std::string, since the NUL case carries its length of 4: built from a plain literal, it
    // would end after "a" and never test the NUL.
    std::string text;
    std::string escaped;
};

TEST(ControlEscapesTest, ControlCharactersBecomeVisibleEscapes) {
    // Literals are split after \x9b because a hex escape takes every hex digit that follows, so
    // "31m" would be read into it. The range case sets U+0080 and U+009F, both escaped, beside
    // U+00A0, the first character past them, which stays.
    const EscapeCase cases[] = {
        {"plain name", "ZORVELANT_K7_DB_0412.dfu", "ZORVELANT_K7_DB_0412.dfu"},
        {"forged log line", "A.dfu\n2026-01-01 00:00:00.000 update run ended: every file written",
         "A.dfu\\n2026-01-01 00:00:00.000 update run ended: every file written"},
        {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
        {"terminal title", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"clear screen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"C1 CSI in UTF-8",
         "\xc2\x9b"
         "31m",
         "\\u009b31m"},
        {"C1 range ends", "\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0"},
        {"C1 CSI as a Latin-1 byte",
         "a\x9b"
         "2J",
         "a\\x9b2J"},
        {"Latin-1 letter kept", "caf\xe9", "caf\xe9"},
        {"overlong C1 is no UTF-8", "\xc0\x9b", "\xc0\\x9b"},
        {"cut UTF-8 sequence", "\xc2", "\xc2"},
        {"backslash", "C:\\n", "C:\\\\n"},
        {"Cyrillic kept", "Модель", "Модель"},
        {"four-byte character kept", "\xf0\x9f\x93\xa1", "\xf0\x9f\x93\xa1"},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(text::escapeControls(c.text), c.escaped) << c.name;
    }
}

TEST(ControlEscapesTest, NoControlByteSurvives) {
    std::string everyByte;
    // Counted in an int: an unsigned char would wrap from 255 to 0 and never end the loop.
    for (int byte = 0; byte < 256; ++byte) {
        everyByte += static_cast<char>(byte);
    }
    const std::string escaped = text::escapeControls(everyByte);
    for (const char character : escaped) {
        // Where char is signed, 0xE9 would be -23 and fail the test below as less than 0x20.
        const auto byte = static_cast<unsigned char>(character);
        // Holds for this input only: in ascending order no lead byte meets a continuation byte,
        // whereas a kept character such as f0 9f 93 a1 contains bytes from 0x80 to 0x9F.
        EXPECT_FALSE(byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F))
            << "byte " << static_cast<int>(byte) << " kept";
    }
}

}  // namespace
