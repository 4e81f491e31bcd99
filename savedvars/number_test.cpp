// The numbers of the syntax, each read through the whole parser.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "savedvars/parser.hpp"
#include "savedvars/testing/parse_both_ways.hpp"

namespace brondal::savedvars {
namespace {

using namespace brondal::savedvars::test_support;

// One case of the table below: the text put after "x = ", the kind it must parse to, and its value
// as a double, which integer cases convert back to int64 before comparing.
struct NumberCase {
    const char* text;
    Value::Kind kind;
    double expected;  // the integer or float value
};

// A space or tab may come between "-" and the digits, and "9007199254740993." lies halfway between
// 2^53 and 2^53+2, so it rounds to the even 2^53. A decimal just beyond the int64 range becomes a
// float, whatever its sign.
TEST(ParseNumbers, IntegersAndFloats) {
    constexpr auto I = Value::Kind::Integer;
    constexpr auto N = Value::Kind::Number;
    const double inf = std::numeric_limits<double>::infinity();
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
        // Checked first because `value()` falls back to a static nil, which would make the kind
        // check below fail with a misleading message.
        ASSERT_NE(parsed.file.global("x"), nullptr);
        ASSERT_EQ(parsed.value().kind(), test.kind);
        if (test.kind == I) {
            EXPECT_EQ(parsed.value().as_integer(), static_cast<std::int64_t>(test.expected));
        } else {
            // Bit patterns are compared so that -0.0 and 0.0 stay apart and a subnormal must match
            // to its last bit, which plain double equality would not require.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(parsed.value().as_number()),
                      std::bit_cast<std::uint64_t>(test.expected));
        }
    }
}

// The largest int64 is reachable both as decimal and as hex. An underflow to zero keeps the minus
// sign, as "-1e-400" shows.
TEST(ParseNumbers, IntegerLimitsAndSignedZeros) {
    EXPECT_EQ(parse_value_text("9223372036854775807").value().as_integer(),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(parse_value_text("0x7fffffffffffffff").value().as_integer(),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(parse_value_text("-9223372036854775807").value().as_integer(), -9223372036854775807);
    EXPECT_TRUE(std::signbit(parse_value_text("-0.0").value().as_number()));
    EXPECT_TRUE(std::signbit(parse_value_text("-1e-400").value().as_number()));
    EXPECT_FALSE(std::signbit(parse_value_text("0.0").value().as_number()));
}

// NaN never equals itself, so its bits are compared. A leading "-" is dropped, always giving
// 0x7FF8000000000000.
TEST(ParseNumbers, NanIsPositiveQuietNanWhateverTheSign) {
    for (const char* text : {"nan", "-nan", "- nan"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(parse_value_text(text).value().as_number()),
                  0x7FF8000000000000u);
    }
}

// Every error column is 5, the value's first byte after "x = ", because a failed number reports
// its start. "--5" opens a comment instead, so the missing value is reported at the end of the
// text, column 8. The quoted digits leave out the minus, as "-e5" gives `e5`. "inf5" reads as a
// name rather than inf. Hex numbers above the int64 maximum are refused even when negated.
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

// A number stops at the first byte that cannot continue it, so "5y" ends before y and "0x1fz" is
// 31 with z starting the next name. In "x = 0x10.5" the hex number stops at ".", which cannot
// start a variable name, giving column 9.
TEST(ParseNumbers, TrailingBytesStartTheNextStatement) {
    auto parsed = parse_both_ways("x = 5y = 0x1fz = 2");
    ASSERT_TRUE(parsed) << parsed.error().to_text();
    EXPECT_EQ(parsed->global("x")->as_integer(), 5);
    EXPECT_EQ(parsed->global("y")->as_integer(), 31);
    EXPECT_EQ(parsed->global("z")->as_integer(), 2);
    EXPECT_EQ(error_of("x = 0x10.5"), "expected a variable name at line 1, column 9");
}

}  // namespace
}  // namespace brondal::savedvars
