/*
 * Tests the parsers for combat-log fields: integers, floats, unit references, coordinate rounding,
 * day counts and timestamps. Most tests run a table of cases and stream each case's text into a
 * failing expectation, so a failure names its input. The last test reuses one `LogTimestamps`
 * object across many texts and checks it against the stateless `parse_log_timestamp`.
 */
#include "sources/stats/log_fields.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace brondal::sources::stats {
namespace {

// The int64 limits serve both as boundary inputs and as expected results.
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();

// Integers take an optional single sign followed only by decimal digits, and leading zeros are
// allowed. Space, a point or an exponent rejects the text. The magnitude 9223372036854775808 fits
// only when negative, so the positive one gives none.
TEST(LogFields, IntegerRule) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"0", 0},
        {"+7", 7},
        {"-7", -7},
        {"007", 7},
        {"9223372036854775807", MAX},
        {"-9223372036854775808", MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"0.0", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_log_int(c.text), c.expected) << c.text;
}

// Floats accept a bare leading or trailing point, exponents and infinity words. 1e400 overflows to
// infinity and 1e-400 underflows to zero. A hex float, a NaN payload, a comma decimal, space and a
// dangling exponent are all rejected.
TEST(LogFields, FloatRule) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string_view text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"1", 1.0},           {"-2.5", -2.5},           {"+2.5", 2.5},           {".5", 0.5},
        {"5.", 5.0},          {"1e3", 1000.0},          {"1E-3", 0.001},         {"inf", inf},
        {"-Infinity", -inf},  {"1e400", inf},           {"-1e400", -inf},        {"1e-400", 0.0},
        {"", std::nullopt},   {"+", std::nullopt},      {"+-1", std::nullopt},   {"1e", std::nullopt},
        {" 1", std::nullopt}, {"nan(1)", std::nullopt}, {"0x1p3", std::nullopt}, {"1,5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_log_float(c.text), c.expected) << c.text;
    // NaN is checked apart because it compares unequal to itself, which would fail EXPECT_EQ.
    EXPECT_TRUE(std::isnan(parse_log_float("NaN").value()));
}

// Every accepted prefix is case-sensitive and ends in a hyphen: "Item-", lowercase "player-" and a
// bare "Creature" are rejected.
TEST(LogFields, UnitReference) {
    for (std::string_view yes :
         {"0000000000000000", "Player-1-a", "Creature-0-1", "Pet-0", "Vehicle-", "GameObject-1"}) {
        EXPECT_TRUE(is_unit_reference(yes)) << yes;
    }
    for (std::string_view no :
         {"000000000000000", "00000000000000000", "Item-123", "player-1-a", "", "Creature"}) {
        EXPECT_FALSE(is_unit_reference(no)) << no;
    }
}

TEST(LogFields, CoordinatesRoundHalvesAwayFromZero) {
    struct Case {
        double value;
        double expected;
    };
    const Case cases[] = {{12.345, 12.3}, {-0.05, -0.1}, {0.25, 0.3}, {7.0, 7.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(round_coordinate(c.value), c.expected) << c.value;
}

// Days count from 1970-01-01 as day 0, so the day before it is -1.
TEST(LogFields, DaysFromCivil) {
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(days_from_civil(2024, 4, 5), 19818);
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    // Out-of-range parts go through the same arithmetic: month 13 of 2023 is January 2024.
    EXPECT_EQ(days_from_civil(2023, 13, 1), days_from_civil(2024, 1, 1));
    EXPECT_EQ(days_from_civil(2024, 1, 0), days_from_civil(2023, 12, 31));
    // Years at the int64 limits give none instead of overflowing.
    EXPECT_EQ(days_from_civil(MAX, 12, 31), std::nullopt);
    EXPECT_EQ(days_from_civil(MIN, 1, 1), std::nullopt);
    EXPECT_EQ(days_from_civil(1970, MIN, 1).has_value(), true);
    // Day 1 counts as 0, so day MAX of January 1970 is MAX - 1; a year later adds 365 days and
    // overflows, giving none.
    EXPECT_EQ(days_from_civil(1970, 1, MAX), MAX - 1);
    EXPECT_EQ(days_from_civil(1971, 1, MAX), std::nullopt);
}

TEST(LogFields, Timestamps) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> expected;
    };
    // In the overflow cases, 1e300 seconds is clamped to MAX but gives none once an offset is
    // added. A minute of 153722867280912931 gives none because × 60 it is 9223372036854775860,
    // above MAX.
    const Case cases[] = {
        {"4/5/2024 10:00:00", 1712311200},
        {"4/5/2024 10:00:00.999", 1712311200},
        {"  4/5/2024 10:00:00\t", 1712311200},
        {"\u00A04/5/2024 10:00:00\u3000", 1712311200},
        {"4/5/2024 10:00:00-4", 1712311200 + 14400},
        {"4/5/2024 10:00:00+5.5", 1712311200 - 19800},
        {"4/5/2024 10:00:00+0.0001389", 1712311200 - 1},  // 0.5 s of offset rounds away from zero
        {"4/5/2024/99 10:00:00:17", 1712311200},
        {"4/5/2024 10:00:00-x", std::nullopt},
        {"4/5 10:00:00", std::nullopt},
        {"4/5/2024", std::nullopt},
        {"4/5/2024 10:00", std::nullopt},
        {"4//2024 10:00:00", std::nullopt},
        {"4/5/2024 10:00:xx", std::nullopt},
        {"4/5/2024 10:00:nan", 1712311200},
        {"4/5/2024 -1:00:00", 1712311200 - 11 * 3600},
        {"1/1/1970 0:0:-0.5", std::nullopt},  // the "-" starts an offset, leaving no seconds
        {"1/1/1970 0:0:1e300", MAX},
        {"1/1/1970 0:0:1e300-1", std::nullopt},
        {"1/1/1970 0:0:0-1e300", std::nullopt},
        {"1/1/1970 9223372036854775807:0:0", std::nullopt},
        {"12/31/9223372036854775807 0:0:0", std::nullopt},
        {"1/1/1970 0:153722867280912931:0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_log_timestamp(c.text), c.expected) << c.text;
}

// Read in turn, each text right after the one before: a time given again must be the one its own text gives.
TEST(LogFields, TimestampsInTurnKeepTheirOwnTime) {
    const std::string_view texts[] = {
        "4/5/2024 10:00:00.120-4",
        "4/5/2024 10:00:00.987-4",  // the same second
        "4/5/2024 10:00:01.000-4",  // the next second, same length
        "4/5/2024 10:00:01.5-4",    // a shorter fraction
        "4/5/2024 10:00:01.5-5",    // another offset
        "4/5/2024 10:00:01.x-5",    // no digit in the fraction
        "4/5/2024 10:00:01.9-5",
        "4/5/2024 10:00:00.99999999999999999",  // rounds up to the next second
        "4/5/2024 10:00:00.00000000000000000",
        "4/5/2024 10:00:00.99999999999999999",
        "4/5/2024 10:00:00+5.5",  // the digits after "." are the offset's
        "4/5/2024 10:00:00+5.9",
        "4/5/2024 10:00:00+5.0",
        "4/5.1/2024 10:00:00",  // a day that is no number
        "4/5.2/2024 10:00:00",
        "1/1/1970 0:0:1.5e300",  // out of range, whatever the fraction
        "1/1/1970 0:0:1.9e300",
        "4/5/2024/9.5 10:00:00.250",  // digits no part of the rule read
        "4/5/2024/9.7 10:00:00.250",
    };
    // One object parses every text in turn, so whatever it keeps between calls must never change a
    // result from what the stateless parser gives.
    LogTimestamps timestamps;
    for (const auto text : texts)
        EXPECT_EQ(timestamps.parse(text), parse_log_timestamp(text)) << text;
}

}  // namespace
}  // namespace brondal::sources::stats
