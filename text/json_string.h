// JSON string literals for text that comes from files and file names, which
// need not be valid UTF-8: invalid bytes become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace text {

std::string jsonString(std::string_view text);

}  // namespace text
