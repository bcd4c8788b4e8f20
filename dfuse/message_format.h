// A small stand-in for std::format, which this compiler's library lacks:
// formatMessage("{} of {}", a, b) puts each argument's stream form in place
// of the next "{}". hex(value, digits) prints 0x-prefixed upper-case hex.
#pragma once

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace dfuse {

struct Hex {
    std::uint64_t value;
    int digits;
};

inline Hex hex(std::uint64_t value, int digits) {
    return {value, digits};
}

inline std::ostream& operator<<(std::ostream& out, Hex number) {
    return out << "0x" << std::uppercase << std::hex << std::setw(number.digits)
               << std::setfill('0') << number.value << std::dec << std::nouppercase
               << std::setfill(' ');
}

namespace detail {

inline void putArguments(std::ostringstream& out, std::string_view pattern) {
    out << pattern;
}

template <typename First, typename... Rest>
void putArguments(std::ostringstream& out, std::string_view pattern, const First& first,
                  const Rest&... rest) {
    const auto slot = pattern.find("{}");
    if (slot == std::string_view::npos) {
        out << pattern;
        return;
    }
    out << pattern.substr(0, slot);
    if constexpr (std::is_same_v<First, std::uint8_t>) {
        out << static_cast<unsigned>(first);
    } else {
        out << first;
    }
    putArguments(out, pattern.substr(slot + 2), rest...);
}

}  // namespace detail

template <typename... Arguments>
std::string formatMessage(std::string_view pattern, const Arguments&... arguments) {
    std::ostringstream out;
    detail::putArguments(out, pattern, arguments...);
    return out.str();
}

}  // namespace dfuse
