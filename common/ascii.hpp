#pragma once

// Letter case of ASCII only: names on disk, URL schemes and hosts, and HTTP header names are compared this
// way, whatever the user's locale.

#include <algorithm>
#include <string>
#include <string_view>

namespace brondal {

constexpr char to_ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline std::string to_ascii_lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](char c) { return to_ascii_lower(c); });
    return text;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return to_ascii_lower(x) == to_ascii_lower(y); });
}

}  // namespace brondal
