/*
 * Tests the strict parser, `Value::from_json`, `read_record` and the field readers through tables
 * of cases. The helpers `parsed` and `parse_error` report a wrong outcome as a failed expectation
 * and still give a usable value, so the rest of a test goes on running. Cases cover number kinds
 * at their 64-bit edges, member order and repeated keys, refused texts and depth, message wording,
 * and the exact messages of record and field readers.
 */
#include "common/strict_json.hpp"

#include <array>

#include <gtest/gtest.h>

#include "common/testing/error_of.hpp"

namespace brondal::strict_json {
namespace {

Value parsed(std::string_view text, Repeats repeats = Repeats::Keep) {
    auto value = parse(text, repeats);
    EXPECT_TRUE(value.has_value()) << text << ": " << (value ? "" : value.error());
    // On a failed parse this gives a null `Value`, so later checks fail instead of crashing.
    return value ? std::move(value).value() : Value();
}

std::string parse_error(std::string_view text, Repeats repeats = Repeats::Keep) {
    auto value = parse(text, repeats);
    EXPECT_FALSE(value.has_value()) << text;
    // Gives an empty string when the text unexpectedly parses.
    return value ? "" : value.error();
}

TEST(StrictJsonParse, KeepsNumberKindsAsWritten) {
    struct Case {
        std::string_view text;
        Value::Kind kind;
    };
    // The edges: 2^64-1 is the largest `Unsigned` and 2^64 falls to `Float`; -2^63 is the smallest
    // `Integer` and one less is `Float`. "2.0" is `Float` even though its value is whole.
    const Case cases[] = {
        {"0", Value::Kind::Unsigned},
        {"-0", Value::Kind::Unsigned},
        {"18446744073709551615", Value::Kind::Unsigned},
        {"-1", Value::Kind::Integer},
        {"-9223372036854775808", Value::Kind::Integer},
        {"2.0", Value::Kind::Float},
        {"1e2", Value::Kind::Float},
        {"18446744073709551616", Value::Kind::Float},
        {"-9223372036854775809", Value::Kind::Float},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.text).kind(), c.kind) << c.text;
}

TEST(StrictJsonParse, KeepsRepeatedMembersInTextOrderUnlessRefused) {
    // "b" occurs twice: both members stay, `find` gives the later "x", and `to_json` keeps only
    // that one.
    const auto value = parsed(R"({"b": 1, "a": [true, null], "b": "x"})");
    const auto& members = *value.as_object();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].key, "b");
    EXPECT_EQ(members[1].key, "a");
    EXPECT_EQ(*value.find("b")->as_string(), "x");
    EXPECT_EQ(value.to_json(), nlohmann::json::parse(R"({"a": [true, null], "b": "x"})"));

    // The repeat sits in the inner object, and it still fails the whole text.
    EXPECT_EQ(parse_error(R"({"a": {"k": 1, "k": 2}})", Repeats::Refuse), "duplicate key `k`");
    // The same key in two different objects is no repeat.
    parsed(R"([{"k": 1}, {"k": 2}])", Repeats::Refuse);
}

TEST(StrictJsonParse, RefusesWhatIsNotOneJsonValue) {
    // In order: empty text, an unclosed object, two values, a trailing comma, a string holding
    // bytes that are not UTF-8, and a cut-off literal.
    for (std::string_view text : {"", "{", "1 2", "{\"a\":1,}", "\"\xC3\x28\"", "nul"})
        parse_error(text);
    parsed(" \n{}\t ");
    // 257 nested arrays hit the limit, while exactly 256 are accepted.
    EXPECT_NE(parse_error(std::string(MAX_DEPTH + 1, '[') + std::string(MAX_DEPTH + 1, ']')).find("nesting"),
              std::string::npos);
    parsed(std::string(MAX_DEPTH, '[') + std::string(MAX_DEPTH, ']'));
}

TEST(StrictJsonParse, MessagesCarryNoLibraryPrefix) {
    const auto message = parse_error("[1,");
    // In "[1," the text ends at column 4, where a value is needed.
    EXPECT_TRUE(message.starts_with("parse error at line 1, column 4: syntax error")) << message;
}

TEST(StrictJsonFromJson, KeepsKindsAndLimitsDepth) {
    const auto value = Value::from_json(nlohmann::json::parse(R"({"a": -1, "b": 1, "c": 1.0})"));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->find("a")->kind(), Value::Kind::Integer);
    EXPECT_EQ(value->find("b")->kind(), Value::Kind::Unsigned);
    EXPECT_EQ(value->find("c")->kind(), Value::Kind::Float);

    nlohmann::json deep = nlohmann::json::array();
    // Starting from one empty array and wrapping it 256 times gives 257 levels, one past the
    // limit.
    for (std::size_t i = 0; i < MAX_DEPTH; ++i)
        deep = nlohmann::json::array({deep});
    EXPECT_FALSE(Value::from_json(deep).has_value());
}

constexpr std::array<std::string_view, 3> ENTRY_FIELDS = {"first", "second", "third"};
// Three fields, of which only "first" is required.
constexpr RecordForm ENTRY{"Entry", ENTRY_FIELDS, 1};

TEST(StrictJsonRecord, ReadsObjectAndArrayForms) {
    // "other" is not a field and is skipped; "second" is absent, so its entry is null.
    const auto object = parsed(R"({"third": 3, "other": 0, "first": 1})");
    auto fields = read_record(object, ENTRY);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->at(0)->as_unsigned(), 1u);
    EXPECT_EQ(fields->at(1), nullptr);
    EXPECT_EQ(fields->at(2)->as_unsigned(), 3u);

    // An explicit JSON null gives a null value, not an absent field; the missing third element is
    // absent.
    const auto array = parsed("[1, null]");
    fields = read_record(array, ENTRY);
    ASSERT_TRUE(fields.has_value());
    EXPECT_TRUE(fields->at(1)->is_null());
    EXPECT_EQ(fields->at(2), nullptr);
}

TEST(StrictJsonRecord, Failures) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // The length cases: [] has 0 elements, fewer than the 1 required; [1, 2, 3, 4] has 4, more
    // than the 3 fields.
    const Case cases[] = {
        {R"({"second": 2})", "missing field `first`"},
        {R"({"first": 1, "first": 2})", "duplicate field `first`"},
        {"[]", "invalid length 0, expected struct Entry with 1 element"},
        {"[1, 2, 3, 4]", "invalid length 4, expected fewer elements in array"},
        {"null", "invalid type: null, expected struct Entry"},
        {"\"a\\\"b\"", "invalid type: string \"a\\\"b\", expected struct Entry"},
    };
    for (const auto& c : cases) {
        const auto fields = read_record(parsed(c.text), ENTRY);
        ASSERT_FALSE(fields.has_value()) << c.text;
        EXPECT_EQ(fields.error(), c.message);
    }
    // Repeats of keys the record doesn't name are the caller's business.
    EXPECT_TRUE(read_record(parsed(R"({"first": 1, "x": 1, "x": 2})"), ENTRY).has_value());
}

TEST(StrictJsonFields, ReadExactTypes) {
    EXPECT_EQ(read_i64(parsed("-5")).value(), -5);
    // 2^63-1 parses as `Unsigned`, yet `read_i64` accepts it because it fits.
    EXPECT_EQ(read_i64(parsed("9223372036854775807")).value(), INT64_MAX);
    EXPECT_EQ(read_u64(parsed("18446744073709551615")).value(), UINT64_MAX);
    EXPECT_EQ(read_optional_i64(nullptr).value(), std::nullopt);
    const auto null = parsed("null");
    EXPECT_EQ(read_optional_i64(&null).value(), std::nullopt);
    const auto text = parsed("\"x\"");
    EXPECT_EQ(read_optional_string(&text).value(), "x");
    EXPECT_EQ(read_bool(parsed("false")).value(), false);
    EXPECT_EQ(read_map(parsed("{}")).value()->size(), 0u);
    EXPECT_EQ(read_sequence(parsed("[1]")).value()->size(), 1u);

    struct Case {
        Expected<std::int64_t, std::string> (*read)(const Value&);
        std::string_view text;
        std::string_view message;
    };
    const auto as_i64 = [](const Value& v) { return read_i64(v); };
    // Adapts `read_u64` to the table's function type. Every `as_u64` case fails, so the cast never
    // touches a checked value.
    const auto as_u64 = [](const Value& v) -> Expected<std::int64_t, std::string> {
        auto number = read_u64(v);
        if (!number) return Unexpected(number.error());
        return static_cast<std::int64_t>(*number);
    };
    // Even "5.0" is refused as a floating point number. 2^63 has an integer kind but lies out of
    // range, so its message says "invalid value" rather than "invalid type".
    const Case cases[] = {
        {as_i64, "1.5", "invalid type: floating point `1.5`, expected i64"},
        {as_i64, "5.0", "invalid type: floating point `5.0`, expected i64"},
        {as_i64, "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {as_i64, "true", "invalid type: boolean `true`, expected i64"},
        {as_i64, "[]", "invalid type: sequence, expected i64"},
        {as_u64, "-1", "invalid value: integer `-1`, expected u64"},
        {as_u64, "null", "invalid type: null, expected u64"},
        {as_u64, "{}", "invalid type: map, expected u64"},
    };
    for (const auto& c : cases) {
        const auto result = c.read(parsed(c.text));
        ASSERT_FALSE(result.has_value()) << c.text;
        EXPECT_EQ(result.error(), c.message);
    }
    // `error_of` fails only this case if the read unexpectedly succeeds.
    EXPECT_EQ(error_of(read_string(parsed("1"))), "invalid type: integer `1`, expected a string");
    EXPECT_EQ(error_of(read_map(parsed("null"))), "invalid type: null, expected a map");
}

}  // namespace
}  // namespace brondal::strict_json
