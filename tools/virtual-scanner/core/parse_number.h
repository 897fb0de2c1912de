// Whole-text number parsing for fault items and command-line values:
// decimal, or hexadecimal after "0x"; nothing may follow the number.
#pragma once

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

namespace velmo::vscan {

template <typename T>
bool parse_number(std::string_view text, T& out) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// Non-negative seconds, fractions allowed.
inline bool parse_seconds(std::string_view text, double& out) {
    std::string copy(text);
    char* end = nullptr;
    out = std::strtod(copy.c_str(), &end);
    return !copy.empty() && end == copy.c_str() + copy.size() && out >= 0;
}

}  // namespace velmo::vscan
