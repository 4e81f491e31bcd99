#pragma once

// ASCII character classes, letter case and hexadecimal digits, and text trimmed or split at ASCII bytes.
// Names on disk, URL schemes and hosts, HTTP header names and the game's identifiers are read this way,
// whatever the user's locale.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brondal {

constexpr bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool is_ascii_upper_alpha(char c) {
    return c >= 'A' && c <= 'Z';
}

constexpr bool is_ascii_lower_alpha(char c) {
    return c >= 'a' && c <= 'z';
}

constexpr bool is_ascii_alpha(char c) {
    return is_ascii_lower_alpha(c) || is_ascii_upper_alpha(c);
}

constexpr bool is_ascii_alphanumeric(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}

// The white space of HTML, of HTTP header values and of SavedVariables files: space, tab, line feed,
// carriage return, form feed (not vertical tab).
constexpr bool is_ascii_space(char c) {
    // One test of a bit set for the five bytes below 33: the SavedVariables parser asks it of every blank.
    constexpr std::uint64_t SPACES = 1ull << ' ' | 1ull << '\t' | 1ull << '\n' | 1ull << '\r' | 1ull << '\f';
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' && ((SPACES >> byte) & 1) != 0;
}

// The bytes that is_ascii_space accepts.
inline constexpr std::string_view ASCII_SPACES = " \t\n\r\f";

// `text` without the bytes of `spaces` at either end.
constexpr std::string_view trim_ascii(std::string_view text, std::string_view spaces = ASCII_SPACES) {
    const std::size_t first = text.find_first_not_of(spaces);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

// The pieces of `text` between its separators, empty ones included; a text without one is one piece.
inline std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (true) {
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

// The value of a hexadecimal digit of either case, or -1.
constexpr int parse_ascii_hex_digit(char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr bool is_ascii_hex_digit(char c) {
    return parse_ascii_hex_digit(c) >= 0;
}

// Indexed by a digit's value: percent-encoding writes upper case, digests are shown in lower case.
inline constexpr std::string_view UPPER_HEX_DIGITS = "0123456789ABCDEF";
inline constexpr std::string_view LOWER_HEX_DIGITS = "0123456789abcdef";

constexpr char to_ascii_lower(char c) {
    return is_ascii_upper_alpha(c) ? static_cast<char>(c + ('a' - 'A')) : c;
}

constexpr char to_ascii_upper(char c) {
    return is_ascii_lower_alpha(c) ? static_cast<char>(c - ('a' - 'A')) : c;
}

inline std::string to_ascii_lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](char c) { return to_ascii_lower(c); });
    return text;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return to_ascii_lower(x) == to_ascii_lower(y); });
}

}  // namespace brondal
