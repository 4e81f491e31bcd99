/*
 * Tests how the parser reads numbers and strings by parsing small files in which each case is the
 * value of a global x. Each test checks the result's kind and its exact bits or bytes, or, for a
 * bad input, the message with its line and column. The cases cover the choice between integer and
 * float, hex and the int64 limits, signed zeros and NaN, escapes and long brackets, and invalid
 * UTF-8 turned into U+FFFD. They also cover the scanners' word-at-a-time boundaries at every run
 * length.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "savedvars/parse_test_helpers.hpp"
#include "savedvars/parser.hpp"

namespace brondal::savedvars {
namespace {

using namespace brondal::savedvars::test_support;

struct NumberCase {
    const char* text;
    Value::Kind kind;
    // Integer cases go through int64 after being stored as a double, so every integer listed here
    // is small enough to be exact.
    double expected;  // the integer or float value
};

TEST(ParseNumbers, IntegersAndFloats) {
    constexpr auto I = Value::Kind::Integer;
    constexpr auto N = Value::Kind::Number;
    const double inf = std::numeric_limits<double>::infinity();
    // Among these cases, "9223372036854775808" (2^63) has 19 digits, fails the overflow check and
    // becomes a float; with a minus it does too, since the magnitude is read before the sign is
    // applied. "123456789012345678901234567890e-400" is out of range, and its leading digit stands
    // at 10^(29-400), so it becomes 0.0. ".000000000000001" has 15 digits and so takes the
    // one-division path, while "1234567890.123456" has 16 digits and does not.
    const NumberCase cases[] = {
        {"5", I, 5},
        {"007", I, 7},
        {"-5", I, -5},
        {"- \t 5", I, -5},
        {"-0", I, 0},
        {"0x10", I, 16},
        {"0XfF", I, 255},
        {"-0x10", I, -16},
        {"5.", N, 5},
        {".5", N, 0.5},
        {"5e3", N, 5000},
        {"1E+2", N, 100},
        {"2.5e-1", N, 0.25},
        {"0.1", N, 0.1},
        {"5.e3", N, 5000},
        {"2.2250738585072011e-308", N, 2.2250738585072011e-308},  // correctly rounded
        {"1e-310", N, 1e-310},                                    // subnormal
        {"9223372036854775808", N, 9223372036854775808.0},        // one past the largest integer
        {"-9223372036854775808", N, -9223372036854775808.0},
        {"1e400", N, inf},
        {"-1e400", N, -inf},
        {"1e-400", N, 0.0},
        {"123456789012345678901234567890e-400", N, 0.0},
        {"0.000001e310", N, 1e304},
        // At and beyond the edges of the short decimals converted by one division.
        {"123456789.012345", N, 123456789.012345},
        {"1234567890.123456", N, 1234567890.123456},
        {".000000000000001", N, 1e-15},
        {"9007199254740993.", N, 9007199254740992.0},
        {"-0.0", N, -0.0},
        {"0.30000000000000004", N, 0.30000000000000004},
        {"inf", N, inf},
        {"-inf", N, -inf},
        {"- inf", N, -inf},
    };
    for (const NumberCase& test : cases) {
        SCOPED_TRACE(test.text);
        const Parsed parsed = parse_value_text(test.text);
        ASSERT_NE(parsed.file.global("x"), nullptr);
        // The kind is asserted first, so as_integer or as_number is called only on the matching
        // kind.
        ASSERT_EQ(parsed.value().kind(), test.kind);
        if (test.kind == I) {
            EXPECT_EQ(parsed.value().as_integer(), static_cast<std::int64_t>(test.expected));
        } else {
            // Bit patterns are compared so that -0.0 differs from 0.0.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(parsed.value().as_number()),
                      std::bit_cast<std::uint64_t>(test.expected));
        }
    }
}

TEST(ParseNumbers, IntegerLimitsAndSignedZeros) {
    // This has 19 digits, past the 18 that always fit, so it takes the checked path and still
    // fits.
    EXPECT_EQ(parse_value_text("9223372036854775807").value().as_integer(),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(parse_value_text("0x7fffffffffffffff").value().as_integer(),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(parse_value_text("-9223372036854775807").value().as_integer(), -9223372036854775807);
    EXPECT_TRUE(std::signbit(parse_value_text("-0.0").value().as_number()));
    // Underflow gives 0.0, and the minus is applied after conversion, so the sign survives.
    EXPECT_TRUE(std::signbit(parse_value_text("-1e-400").value().as_number()));
    EXPECT_FALSE(std::signbit(parse_value_text("0.0").value().as_number()));
}

TEST(ParseNumbers, NanIsPositiveQuietNanWhateverTheSign) {
    for (const char* text : {"nan", "-nan", "- nan"}) {
        SCOPED_TRACE(text);
        // Any written sign is dropped: the result is always the quiet NaN with a clear sign bit.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(parse_value_text(text).value().as_number()),
                  0x7FF8000000000000u);
    }
}

// For "-e5" the minus is consumed and the literal is "e5", which from_chars rejects. In "-\n5"
// only spaces and tabs may follow the minus, so the literal is empty. "-inf5" is not inf, because
// a name byte follows it. "0x8000000000000000" is 2^63, above the int64 maximum even when negated.
TEST(ParseNumbers, Errors) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"1e", "invalid number `1e` at line 1, column 5"},
        {"1.2.3", "invalid number `1.2.3` at line 1, column 5"},
        {"..", "invalid number `..` at line 1, column 5"},
        {"-e5", "invalid number `e5` at line 1, column 5"},
        {"- 1e+", "invalid number `1e+` at line 1, column 5"},
        {".", "expected a number at line 1, column 5"},
        {"-", "expected a number at line 1, column 5"},
        {"-\n5", "expected a number at line 1, column 5"},
        {"--5", "unexpected end of file, expected a value at line 1, column 8"},  // a comment
        {"- -5", "expected a number at line 1, column 5"},
        {"-inf5", "expected a number at line 1, column 5"},
        {"inf5", "unexpected identifier `inf5` at line 1, column 5"},
        {"+5", "unexpected character `+` at line 1, column 5"},
        {"0x", "invalid hex number at line 1, column 5"},
        {"-0xg", "invalid hex number at line 1, column 5"},
        {"0x8000000000000000", "invalid hex number at line 1, column 5"},
        {"-0x8000000000000000", "invalid hex number at line 1, column 5"},
        {"0x10000000000000000", "invalid hex number at line 1, column 5"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(value_error_of(test.text), test.error);
    }
}

TEST(ParseNumbers, TrailingBytesStartTheNextStatement) {
    // Each number ends at its first byte that cannot continue it: the hex digits of "0x1fz" stop
    // at z, which starts the next statement.
    auto parsed = parse_both_ways("x = 5y = 0x1fz = 2");
    ASSERT_TRUE(parsed) << parsed.error().to_text();
    EXPECT_EQ(parsed->global("x")->as_integer(), 5);
    EXPECT_EQ(parsed->global("y")->as_integer(), 31);
    EXPECT_EQ(parsed->global("z")->as_integer(), 2);
    // Hex reading stops at '.', which then starts the next statement; with the value at column 5,
    // that '.' is at column 9.
    EXPECT_EQ(error_of("x = 0x10.5"), "expected a variable name at line 1, column 9");
}

// Decimal escapes take at most three digits, so "\0651" is A followed by 1. An escaped line break
// counts CR LF or LF CR as one break. \z skips whitespace other than VT. Each invalid byte becomes
// EF BF BD.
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
        const Parsed parsed = parse_value_text(test.text);
        ASSERT_TRUE(parsed.value().is_string());
        EXPECT_EQ(parsed.value().as_string(), test.expected);
    }
}

TEST(ParseScanners, StopExactlyAtEveryLengthAndNearTheEnd) {
    // The scanners read eight bytes at a time where they can: every run length, with and without bytes
    // after it.
    const std::string many_digits = "98765432109876543210";
    for (std::size_t n = 0; n <= 20; ++n) {
        SCOPED_TRACE(n);
        const std::string letters(n, 'a');
        for (const std::string& tail : {std::string(), std::string("\ny = 2")}) {
            const std::string after = tail.empty() ? "" : "y=2 ";
            const std::string digits = many_digits.substr(0, n);
            // Digit prefixes of at most 18 digits always fit in int64; 19 would not, since
            // 9876543210987654321 exceeds 2^63-1. An empty run is no number.
            if (n > 0 && n <= 18) {
                EXPECT_EQ(globals_of("x = " + digits + tail),
                          "x=" + std::to_string(std::stoll(digits)) + " " + after);
                // The suffix e0 forces a float; the expected text is nlohmann's own printing of
                // the same double.
                EXPECT_EQ(globals_of("x = " + digits + "e0" + tail),
                          "x=" + nlohmann::json(std::stod(digits)).dump() + " " + after);
            }
            EXPECT_EQ(globals_of("x = '" + letters + "'" + tail), "x=\"" + letters + "\" " + after);
            EXPECT_EQ(globals_of("x = \"" + letters + "\\65\"" + tail), "x=\"" + letters + "A\" " + after);
            EXPECT_EQ(globals_of("x = '" + letters + "\xC3\xA9'" + tail),
                      "x=\"" + letters + "\xC3\xA9\" " + after);
            EXPECT_EQ(globals_of("x = '" + letters + "\xFF'" + tail),
                      "x=\"" + letters + "\xEF\xBF\xBD\" " + after);
            // A raw LF makes any quoted string unterminated, and the error points at the opening
            // quote at column 5, whatever n is.
            EXPECT_EQ(globals_of("x = '" + letters + "\n'" + tail),
                      "unterminated string at line 1, column 5");
            EXPECT_EQ(globals_of("x =" + std::string(n, '\t') + "1" + tail), "x=1 " + after);
            EXPECT_EQ(globals_of("x = 1 --" + letters + tail), "x=1 " + after);
        }
    }
}

TEST(ParseScanners, ErrorsPlacedAfterManyLines) {
    // Lines are counted sixteen bytes at a time, in rounds of 255 (4080 bytes): lines of lengths around
    // sixteen, and texts past many rounds.
    for (const std::size_t length : {1, 2, 13, 14, 15, 29, 255}) {
        SCOPED_TRACE(length);
        std::string text;
        for (int line = 0; line < 600; ++line)
            text += "-- " + std::string(length - 1, 'x') + "\n";
        // Column 5 is the second '=', after "x = ".
        EXPECT_EQ(error_of(text + "x = =\n"), "unexpected character `=` at line 601, column 5");
    }
}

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
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(value_error_of(test.text), test.error);
    }
}

}  // namespace
}  // namespace brondal::savedvars
