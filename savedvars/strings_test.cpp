// The quoted strings and long brackets of the syntax, each read through the whole parser.

#include <gtest/gtest.h>

#include <string>

#include "savedvars/parser.hpp"
#include "savedvars/testing/parse_both_ways.hpp"

namespace brondal::savedvars {
namespace {

using namespace brondal::savedvars::test_support;

// Each case is a value text and the bytes it must decode to. \65\066\0651 gives ABA1 because a
// decimal escape stops after three digits. A raw \xFF or an escaped \255 comes back as U+FFFD,
// which is EF BF BD in UTF-8.
TEST(ParseStrings, QuotedStringsAndEscapes) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {R"('abc')", "abc"},
        {R"("it's")", "it's"},
        {R"('say "hi"')", "say \"hi\""},
        {R"("\a\b\f\n\r\t\v\\\"\'")", "\a\b\f\n\r\t\v\\\"'"},
        {R"("\x41\x6a\x6A")", "Ajj"},
        {R"("\65\066\0651")", "ABA1"},
        {R"("a\0b")", std::string("a\0b", 3)},
        {R"("\195\169")", "\xC3\xA9"},  // escaped bytes join into one character
        {"\"a\\\nb\"", "a\nb"},
        {"\"a\\\r\nb\"", "a\nb"},
        {"\"a\\\n\rb\"", "a\nb"},
        {"\"a\\\rb\"", "a\nb"},
        {"\"a\\z \t\r\n\f b\"", "ab"},
        {"\"a\\z\vb\"", "a\vb"},  // VT is not skipped
        {"\"a\rb\"", "a\rb"},     // a raw CR stays
        {"\"\xFF\"", "\xEF\xBF\xBD"},
        {R"("\255\xC3")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        // The text goes after "x = " and is parsed whole and again in pieces of 1, 2, 3, 7 and 64
        // bytes, so escapes cut across pieces are checked too.
        const Parsed parsed = parse_value_text(test.text);
        // ASSERT_TRUE ends the whole test at the first non-string, so the later cases are skipped.
        ASSERT_TRUE(parsed.value().is_string());
        EXPECT_EQ(parsed.value().as_string(), test.expected);
    }
}

// [=[x]==]y]=] shows that a close needs exactly as many = signs as the opening: ]==] has one too
// many and stays content.
TEST(ParseStrings, LongBrackets) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"[[abc]]", "abc"},
        {"[[]]", ""},
        {"[[\nabc]]", "abc"},
        {"[[\r\nabc]]", "abc"},
        {"[[\n\rabc]]", "abc"},
        {"[[\rabc]]", "abc"},
        {"[[\n\nabc]]", "\nabc"},  // only the first line break is dropped
        {"[[a\r\nb\\n]]", "a\r\nb\\n"},
        {"[==[a]]b]=]c]==]", "a]]b]=]c"},
        {"[=[x]==]y]=]", "x]==]y"},
        {"[[\xC3]]", "\xEF\xBF\xBD"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        const Parsed parsed = parse_value_text(test.text);
        ASSERT_TRUE(parsed.value().is_string());
        EXPECT_EQ(parsed.value().as_string(), test.expected);
    }
}

// Columns count from the value text's first byte at column 5. In these cases an unterminated
// string is reported at its opening quote, while escape errors point just past the bad escape. For
// example, 'ab\256' gives column 12, after the digits.
TEST(ParseStrings, Errors) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"\"abc", "unterminated string at line 1, column 5"},
        {"'ab\ncd'", "unterminated string at line 1, column 5"},
        {"'ab\\", "unterminated string at line 1, column 5"},
        {"'a\\\n\nb'", "unterminated string at line 1, column 5"},  // the second LF is raw
        {"'\\x4'", "invalid \\x escape at line 1, column 8"},
        {"'\\x4", "invalid \\x escape at line 1, column 8"},
        {"'\\x+F'", "invalid \\x escape at line 1, column 8"},
        {"'\\xg0'", "invalid \\x escape at line 1, column 8"},
        {"'ab\\256'", "decimal escape is too large at line 1, column 12"},
        {"'\\999'", "decimal escape is too large at line 1, column 10"},
        {"'\\q'", "invalid escape `\\q` at line 1, column 8"},
        {"'\\u{41}'", "invalid escape `\\u` at line 1, column 8"},
        {"'\\\xC3\xA9'", "invalid escape `\\\xC3\x83` at line 1, column 8"},  // the byte 0xC3 as U+00C3
        {"[[abc]", "unterminated long string at line 1, column 5"},
        {"[=[abc]]", "unterminated long string at line 1, column 5"},
        {"[=abc", "unexpected character `[` at line 1, column 5"},
        {"[ 1 ]", "unexpected character `[` at line 1, column 5"},
    };
    // value_error_of parses both whole and in pieces, and the two parses must give the same error
    // text.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(value_error_of(test.text), test.error);
    }
}

}  // namespace
}  // namespace brondal::savedvars
