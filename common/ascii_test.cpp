/*
 * Checks the ASCII helpers against expectations built on their own. It runs every class test and
 * case mapping over all 256 char values, checks both hex digit tables both ways, trims with the
 * default and with custom byte sets, and splits text with empty pieces kept.
 */
#include "common/ascii.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace brondal {
namespace {

// Every byte, so that no byte above 0x7F (a UTF-8 lead or continuation byte) ever counts as a digit or
// letter.
TEST(Ascii, ClassesCoverExactlyTheirBytes) {
    const std::string digits = "0123456789";
    const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string lower = "abcdefghijklmnopqrstuvwxyz";
    // The loop goes through a char cast, so where char is signed, values 128 to 255 arrive as
    // negative chars, just as the helpers will see them.
    for (int value = 0; value < 256; ++value) {
        const char c = static_cast<char>(value);
        SCOPED_TRACE(value);
        const bool digit = digits.find(c) != std::string::npos;
        const bool up = upper.find(c) != std::string::npos;
        const bool low = lower.find(c) != std::string::npos;
        EXPECT_EQ(is_ascii_digit(c), digit);
        EXPECT_EQ(is_ascii_upper_alpha(c), up);
        EXPECT_EQ(is_ascii_lower_alpha(c), low);
        EXPECT_EQ(is_ascii_alphanumeric(c), digit || up || low);
        // The expected hex value is the index of the lowered byte among the lower-case digits, so
        // 'C' lowers to 'c' at index 12; any byte outside that string expects -1.
        const auto hex = std::string("0123456789abcdef").find(to_ascii_lower(c));
        EXPECT_EQ(parse_ascii_hex_digit(c),
                  hex == std::string::npos || !(digit || up || low) ? -1 : int(hex));
        // Case mapping is expected by position: 'q' is index 16 of lower, so it maps to upper[16],
        // 'Q'; every other byte maps to itself.
        EXPECT_EQ(to_ascii_upper(c), low ? upper[lower.find(c)] : c);
        EXPECT_EQ(to_ascii_lower(c), up ? lower[upper.find(c)] : c);
        EXPECT_EQ(is_ascii_space(c), ASCII_SPACES.find(c) != std::string_view::npos);
    }
    // Both digit tables parse back to their index; UPPER_HEX_DIGITS[11] is 'B', which parses to
    // 11.
    for (int value = 0; value < 16; ++value) {
        EXPECT_EQ(parse_ascii_hex_digit(UPPER_HEX_DIGITS[value]), value);
        EXPECT_EQ(parse_ascii_hex_digit(LOWER_HEX_DIGITS[value]), value);
    }
}

TEST(Ascii, TrimRemovesOnlyTheGivenBytesAtEitherEnd) {
    struct Case {
        std::string_view text;
        std::string_view spaces;
        std::string_view trimmed;
    };
    // The last two cases use a set without form feed, so a form feed stops trimming; in " \f a\n"
    // only the leading space and the trailing line feed go.
    const Case cases[] = {
        {"  a b  ", ASCII_SPACES, "a b"},
        {"\t\n\r\f a \f\r\n\t", ASCII_SPACES, "a"},
        {"\va\v", ASCII_SPACES, "\va\v"},                  // vertical tab is no space
        {"\u00A0a\u00A0", ASCII_SPACES, "\u00A0a\u00A0"},  // nor is U+00A0
        {"   ", ASCII_SPACES, ""},
        {"", ASCII_SPACES, ""},
        {"\f a\n\f", " \t\r\n", "\f a\n\f"},
        {" \f a\n", " \t\r\n", "\f a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_ascii(c.text, c.spaces), c.trimmed) << c.text;
    // The default set removes form feed as well as space.
    EXPECT_EQ(trim_ascii(" \fa\f "), "a");
}

TEST(Ascii, SplitKeepsEveryPieceAsItIs) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> pieces;
    };
    // N separators always give N+1 pieces, so "." yields two empty pieces, a trailing separator
    // adds an empty last piece, and spaces around pieces stay.
    const Case cases[] = {
        {"a.b.c", {"a", "b", "c"}},
        {"abc", {"abc"}},
        {"", {""}},
        {".", {"", ""}},
        {"a..b.", {"a", "", "b", ""}},
        {" a . b ", {" a ", " b "}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.text, '.'), c.pieces) << c.text;
}

}  // namespace
}  // namespace brondal
