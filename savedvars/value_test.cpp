/*
 * Exercises the value model through real parses: key normalization, equality and text forms, typed
 * getters, sequences, an indexed table holding every key kind, integers on both sides of the
 * boxing boundary, JSON output and fatal wrong-kind access. The parsed helper parses each text
 * through parse_both_ways. It records any error as a test failure and falls back to an empty
 * SavedVariables.
 */
#include "savedvars/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "savedvars/parser.hpp"
#include "savedvars/testing/parse_both_ways.hpp"

namespace brondal::savedvars {
namespace {

SavedVariables parsed(const std::string& text) {
    auto result = test_support::parse_both_ways(text);
    if (!result) ADD_FAILURE() << result.error().to_text();
    return result ? std::move(*result) : SavedVariables();
}

TEST(Key, FromFloatKeepsOnlyExactWholeFloatsAsIntegers) {
    // This is the largest double under the 9e15 bound, the last one that still becomes an integer
    // key.
    const double largest_below = std::nextafter(9e15, 0.0);
    EXPECT_EQ(Key::from_float(2.0), Key::integer(2));
    // -0.0 becomes integer 0, so it finds the same entry as 0 despite its different bits.
    EXPECT_EQ(Key::from_float(-0.0), Key::integer(0));
    EXPECT_EQ(Key::from_float(-7.0), Key::integer(-7));
    EXPECT_EQ(Key::from_float(largest_below), Key::integer(static_cast<std::int64_t>(largest_below)));
    EXPECT_EQ(Key::from_float(-largest_below), Key::integer(-static_cast<std::int64_t>(largest_below)));
    // 9e15 itself fails the strict bound. These values keep their float kind and their exact
    // value.
    for (double value : {0.5, 9e15, -9e15, 1e300, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(value);
        const Key key = Key::from_float(value);
        ASSERT_TRUE(key.is_number());
        EXPECT_EQ(key.as_number(), value);
    }
}

TEST(Key, EqualityNeedsTheSameKind) {
    EXPECT_EQ(Key::string("1"), Key::string(std::string("1")));
    EXPECT_FALSE(Key::string("1") == Key::integer(1));
    // Both keys hold bits 1, and only the kind check separates them.
    EXPECT_FALSE(Key::boolean(true) == Key::integer(1));
    EXPECT_FALSE(Key::string("a") == Key::string("ab"));
    EXPECT_EQ(Key::from_float(0.5), Key::from_float(0.5));
    EXPECT_FALSE(Key::from_float(0.5) == Key::from_float(0.25));
}

// Floats print in plain decimal with no exponent, e.g. 1.5e-7 as 0.00000015, and 0.1 prints as
// 0.1. 1e16 is past the integer bound, so it stays a float yet still prints as whole digits.
TEST(Key, TextForms) {
    const struct {
        Key key;
        const char* text;
    } cases[] = {
        {Key::integer(-42), "-42"},
        {Key::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Key::string("caf\xC3\xA9"), "caf\xC3\xA9"},
        {Key::boolean(true), "true"},
        {Key::boolean(false), "false"},
        {Key::from_float(0.5), "0.5"},
        {Key::from_float(-2.75), "-2.75"},
        {Key::from_float(1e16), "10000000000000000"},
        {Key::from_float(1.5e-7), "0.00000015"},
        {Key::from_float(0.1), "0.1"},
        {Key::from_float(123456.789), "123456.789"},
        {Key::from_float(std::numeric_limits<double>::infinity()), "inf"},
        {Key::from_float(-std::numeric_limits<double>::infinity()), "-inf"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(test.key.to_text(), test.text);
    }
    // The extremes spell out every digit: 1e300 as 1 and 300 zeros, and the smallest subnormal as
    // "0." with 323 zeros and then 5.
    EXPECT_EQ(Key::from_float(1e300).to_text(), "1" + std::string(300, '0'));
    EXPECT_EQ(Key::from_float(5e-324).to_text(), "0." + std::string(323, '0') + "5");
}

TEST(Table, TypedGetters) {
    const SavedVariables file = parsed(
        "t = {i = 7, whole = 3.0, half = 3.5, big = 1e19, small = -1e19, inf = inf, nan = nan,"
        " text = '3', yes = true, [1] = 'one'}");
    const Table& table = file.global("t")->as_table();
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();

    EXPECT_EQ(table.get_integer("i"), 7);
    EXPECT_EQ(table.get_integer("whole"), 3);
    EXPECT_EQ(table.get_integer("half"), std::nullopt);
    // 1e19 and -1e19 are whole but out of range, so they saturate to the int64 limits.
    EXPECT_EQ(table.get_integer("big"), max);
    EXPECT_EQ(table.get_integer("small"), min);
    // Infinity and NaN are not whole floats, so they give nothing.
    EXPECT_EQ(table.get_integer("inf"), std::nullopt);
    EXPECT_EQ(table.get_integer("nan"), std::nullopt);
    EXPECT_EQ(table.get_integer("text"), std::nullopt);
    EXPECT_EQ(table.get_integer("missing"), std::nullopt);

    EXPECT_EQ(table.get_number("i"), 7.0);
    EXPECT_EQ(table.get_number("half"), 3.5);
    EXPECT_EQ(table.get_number("inf"), std::nullopt);
    EXPECT_EQ(table.get_number("nan"), std::nullopt);
    EXPECT_EQ(table.get_number("text"), std::nullopt);
    EXPECT_EQ(table.get_number("yes"), std::nullopt);

    EXPECT_EQ(table.get_string("text"), "3");
    EXPECT_EQ(table.get_string("i"), std::nullopt);

    // A text key never finds an integer key, nor the other way round.
    EXPECT_EQ(table.get("1"), nullptr);
    EXPECT_EQ(table.get_index(1)->as_string(), "one");
    EXPECT_EQ(table.get_index(2), nullptr);
}

TEST(Table, SequencesFollowKeyOrder) {
    const SavedVariables file = parsed(
        "list = {10, 20, 30} swapped = {[2] = 'b', [1] = 'a'} gap = {[1] = 1, [3] = 3} mixed = {1, 2, x = 3}"
        " empty = {}");
    const auto sequence_of = [&](std::string_view name) { return file.global(name)->as_table().sequence(); };

    const auto list = sequence_of("list");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[2]->as_integer(), 30);
    const Table& list_table = file.global("list")->as_table();
    // Key 0, the key one past the end and negative keys all miss in a sequence.
    EXPECT_EQ(list_table.get_index(0), nullptr);
    EXPECT_EQ(list_table.get_index(4), nullptr);
    EXPECT_EQ(list_table.get_index(-1), nullptr);
    EXPECT_EQ(list_table.find(Key::string("1")), std::nullopt);
    // Sequence keys are derived: position 1 reports key 2.
    EXPECT_EQ(list_table.entry(1).key, Key::integer(2));

    // Keys 1 and 2 given in reverse still form a sequence, read in key order.
    const auto swapped = sequence_of("swapped");
    ASSERT_TRUE(swapped);
    EXPECT_EQ((*swapped)[0]->as_string(), "a");
    EXPECT_EQ((*swapped)[1]->as_string(), "b");

    EXPECT_EQ(sequence_of("gap"), std::nullopt);
    // mixed has three entries, so key 3 is required, but x takes that place.
    EXPECT_EQ(sequence_of("mixed"), std::nullopt);
    ASSERT_TRUE(sequence_of("empty"));
    EXPECT_TRUE(sequence_of("empty")->empty());
}

TEST(Table, IndexFindsEveryKeyKind) {
    // Large enough for an index; every kind of key, with texts longer than the hash's blocks.
    std::string text = "t = {";
    // Each pass adds an integer, a long text, a fractional float and a wide integer on either side
    // of 2^47, the edge the width test probes.
    for (int i = 0; i < 50; ++i) {
        text += "[" + std::to_string(i * 7 - 100) + "] = 'int', ";
        text += "['key number " + std::to_string(i) + " with a longer text'] = 'text', ";
        text += "[" + std::to_string(i) + ".5] = 'float', ";
        text += "[" + std::to_string((std::int64_t{1} << 47) + i - 25) + "] = 'wide', ";
    }
    // 2^47 + 2 repeats the key added at i = 27, so the count does not grow: 200 + 4 = 204. The
    // later value replaces the earlier one in place.
    text += "[140737488355330] = 'wide again', ";
    text += "[true] = 'yes', [false] = 'no', [''] = 'empty', [1e300] = 'huge'}";
    const SavedVariables file = parsed(text);
    const Table& table = file.global("t")->as_table();
    ASSERT_EQ(table.size(), 204u);
    for (std::size_t position = 0; position < table.size(); ++position) {
        // Every stored key, of every kind, finds its own position through the hash index.
        EXPECT_EQ(table.find(table.entry(position).key), position);
    }
    EXPECT_EQ(table.get("key number 49 with a longer text")->as_string(), "text");
    EXPECT_EQ(table.get("key number 50 with a longer text"), nullptr);
    EXPECT_EQ(table.get_index(-100)->as_string(), "int");
    EXPECT_EQ(table.get_index(-99), nullptr);
    EXPECT_EQ(table.get("")->as_string(), "empty");
    // Positions follow first insertion: 200 loop entries, none added by the repeat, then true at
    // 200 and false at 201.
    EXPECT_EQ(table.find(Key::boolean(false)), 201u);
    // 3.5 is the float of pass 3, at position 3 * 4 + 2 = 14.
    EXPECT_EQ(table.find(Key::from_float(3.5)), 14u);
    EXPECT_EQ(table.get_index((std::int64_t{1} << 47) + 2)->as_string(), "wide again");
    EXPECT_EQ(table.get_index((std::int64_t{1} << 47) - 26), nullptr);
    EXPECT_EQ(table.find(Key::from_float(3.25)), std::nullopt);
}

TEST(Value, IntegersOfEveryWidth) {
    // Values on both sides of 2^47 and of its negative, plus the int64 extremes, must come back
    // unchanged.
    const std::int64_t cases[] = {0,
                                  -1,
                                  (std::int64_t{1} << 47) - 1,
                                  std::int64_t{1} << 47,
                                  -(std::int64_t{1} << 47),
                                  -(std::int64_t{1} << 47) - 1,
                                  std::numeric_limits<std::int64_t>::max(),
                                  std::numeric_limits<std::int64_t>::min() + 1};
    for (const std::int64_t integer : cases) {
        SCOPED_TRACE(integer);
        const SavedVariables file = parsed("v = " + std::to_string(integer));
        ASSERT_TRUE(file.global("v")->is_integer());
        EXPECT_EQ(file.global("v")->as_integer(), integer);
    }
}

TEST(Value, KindsAndJson) {
    const SavedVariables file =
        parsed("n = nil b = false i = -3 u = 18446744073709551615 f = 1.0 s = 'x' t = {}");
    EXPECT_EQ(file.global("n")->to_json().dump(), "null");
    EXPECT_EQ(file.global("b")->to_json().dump(), "false");
    EXPECT_TRUE(file.global("i")->to_json().is_number_integer());
    EXPECT_EQ(file.global("i")->to_json().dump(), "-3");
    EXPECT_TRUE(file.global("u")->is_number());  // too large for an integer
    EXPECT_TRUE(file.global("f")->to_json().is_number_float());
    EXPECT_EQ(file.global("s")->to_json().dump(), "\"x\"");
    EXPECT_EQ(file.global("t")->to_json().dump(), "{}");
    EXPECT_TRUE(file.global("t")->is_table());
}

TEST(ValueDeathTest, WrongKindAccessIsFatal) {
    const SavedVariables file = parsed("s = 'text'");
    // The fatal message names the accessor, which the death test matches.
    EXPECT_DEATH((void)file.global("s")->as_integer(), "Value::as_integer");
}

}  // namespace
}  // namespace brondal::savedvars
