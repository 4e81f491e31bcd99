#include "savedvars/parser.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace brondal::savedvars {
namespace {

// The value of `x` in the text "x = " followed by `value_text`, with the file kept alive beside it.
struct Parsed {
    SavedVariables file;
    const Value& value() const {
        static const Value nil;
        const Value* value = file.global("x");
        return value != nullptr ? *value : nil;
    }
};

Parsed parse_value_text(const std::string& value_text) {
    auto result = parse("x = " + value_text);
    if (!result) ADD_FAILURE() << value_text << ": " << result.error().to_text();
    return {result ? std::move(*result) : SavedVariables()};
}

std::string json_of(const std::string& value_text) {
    const Parsed parsed = parse_value_text(value_text);
    if (parsed.file.global("x") == nullptr) return "<no value>";
    return parsed.value().to_json().dump();
}

std::string error_of(std::string_view text) {
    auto result = parse(text);
    if (result) return "<parsed>";
    return result.error().to_text();
}

// Value texts come after "x = ", so their first byte is at column 5.
std::string value_error_of(const std::string& value_text) {
    return error_of("x = " + value_text);
}

struct NumberCase {
    const char* text;
    Value::Kind kind;
    double expected;  // the integer or float value
};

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
        {"inf", N, inf},
        {"-inf", N, -inf},
        {"- inf", N, -inf},
    };
    for (const NumberCase& test : cases) {
        SCOPED_TRACE(test.text);
        const Parsed parsed = parse_value_text(test.text);
        ASSERT_NE(parsed.file.global("x"), nullptr);
        ASSERT_EQ(parsed.value().kind(), test.kind);
        if (test.kind == I) {
            EXPECT_EQ(parsed.value().as_integer(), static_cast<std::int64_t>(test.expected));
        } else {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(parsed.value().as_number()),
                      std::bit_cast<std::uint64_t>(test.expected));
        }
    }
}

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

TEST(ParseNumbers, NanIsPositiveQuietNanWhateverTheSign) {
    for (const char* text : {"nan", "-nan", "- nan"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(parse_value_text(text).value().as_number()),
                  0x7FF8000000000000u);
    }
}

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
    auto parsed = parse("x = 5y = 0x1fz = 2");
    ASSERT_TRUE(parsed) << parsed.error().to_text();
    EXPECT_EQ(parsed->global("x")->as_integer(), 5);
    EXPECT_EQ(parsed->global("y")->as_integer(), 31);
    EXPECT_EQ(parsed->global("z")->as_integer(), 2);
    EXPECT_EQ(error_of("x = 0x10.5"), "expected a variable name at line 1, column 9");
}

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

// The JSON text of each global of a file, or the parse error.
std::string globals_of(const std::string& text) {
    auto parsed = parse(text);
    if (!parsed) return parsed.error().to_text();
    std::string out;
    for (const SavedVariables::Global& global : parsed->globals()) {
        out += std::string(global.name) + "=" + global.value.to_json().dump() + " ";
    }
    return out;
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
            if (n > 0 && n <= 18) {
                EXPECT_EQ(globals_of("x = " + digits + tail),
                          "x=" + std::to_string(std::stoll(digits)) + " " + after);
                EXPECT_EQ(globals_of("x = " + digits + "e0" + tail),
                          "x=" + nlohmann::json(std::stod(digits)).dump() + " " + after);
            }
            EXPECT_EQ(globals_of("x = '" + letters + "'" + tail), "x=\"" + letters + "\" " + after);
            EXPECT_EQ(globals_of("x = \"" + letters + "\\65\"" + tail), "x=\"" + letters + "A\" " + after);
            EXPECT_EQ(globals_of("x = '" + letters + "\xC3\xA9'" + tail),
                      "x=\"" + letters + "\xC3\xA9\" " + after);
            EXPECT_EQ(globals_of("x = '" + letters + "\xFF'" + tail),
                      "x=\"" + letters + "\xEF\xBF\xBD\" " + after);
            EXPECT_EQ(globals_of("x = '" + letters + "\n'" + tail),
                      "unterminated string at line 1, column 5");
            EXPECT_EQ(globals_of("x =" + std::string(n, '\t') + "1" + tail), "x=1 " + after);
            EXPECT_EQ(globals_of("x = 1 --" + letters + tail), "x=1 " + after);
        }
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

TEST(ParseValues, WordsAndStrayBytes) {
    EXPECT_TRUE(parse_value_text("nil").value().is_nil());
    EXPECT_TRUE(parse_value_text("true").value().as_bool());
    EXPECT_FALSE(parse_value_text("false").value().as_bool());
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"True", "unexpected identifier `True` at line 1, column 5"},
        {"NIL", "unexpected identifier `NIL` at line 1, column 5"},
        {"infinity", "unexpected identifier `infinity` at line 1, column 5"},
        {"nan2", "unexpected identifier `nan2` at line 1, column 5"},
        {"}", "unexpected character `}` at line 1, column 5"},
        {"=", "unexpected character `=` at line 1, column 5"},
        {"\xE9", "unexpected character `\xC3\xA9` at line 1, column 5"},
        {"", "unexpected end of file, expected a value at line 1, column 5"},
        {"  -- nothing", "unexpected end of file, expected a value at line 1, column 17"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(value_error_of(test.text), test.error);
    }
}

TEST(ParseTables, FieldsAndTheirJson) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"{}", "{}"},
        {"{10, 20, 30}", "[10,20,30]"},
        {"{1; 2, 3,}", "[1,2,3]"},
        {"{[1]=10, [3]=30}", R"({"1":10,"3":30})"},
        {"{[2]=20, [1]=10}", "[10,20]"},
        {"{1, 2, x=3}", R"({"1":1,"2":2,"x":3})"},
        {R"({[1]="a", ["1"]="b"})", R"({"1":"b"})"},
        {R"({["1"]="b", [1]="a"})", R"({"1":"a"})"},
        {R"({[true]=1, ["true"]=2})", R"({"true":2})"},
        {"{b=1, B=2, a=3, [\"10\"]=4, [\"2\"]=5}", R"({"10":4,"2":5,"B":2,"a":3,"b":1})"},
        {"{1, nan, 3, inf, -inf}", "[1,null,3,null,null]"},
        {"{1.0, -0.0, 2}", "[1.0,-0.0,2]"},
        {"{[0.5]=1}", R"({"0.5":1})"},
        {"{[2.0]='a'}", R"({"2":"a"})"},
        {"{[1.0]='a'}", R"(["a"])"},
        {"{[-0.0]='a'}", R"({"0":"a"})"},
        {"{[9e15]=1}", R"({"9000000000000000":1})"},
        {"{[8999999999999999]=1}", R"({"8999999999999999":1})"},
        {"{[1.5e-7]=1, [inf]=2, [-inf]=3}", R"({"-inf":3,"0.00000015":1,"inf":2})"},
        {R"({[1]="a", "b"})", R"(["b"])"},
        {"{nil, 5}", R"({"2":5})"},
        {"{nil}", "{}"},
        {"{[1]=nil}", "{}"},
        {"{x=1, x=nil}", "{}"},
        {"{nil = 1, true = 2, inf = 3}", R"({"inf":3,"nil":1,"true":2})"},
        {"{x --[[ c ]] -- d\n = 1}", R"({"x":1})"},
        {"{[[a]], [=[b]=]}", R"(["a","b"])"},
        {"{[ [[k]] ] = 1}", R"({"k":1})"},
        {"{{}, {{1}}}", "[{},[[1]]]"},
        {"{[9223372036854775807]=1, [0x7fffffffffffffff]=2}", R"({"9223372036854775807":2})"},
        {"{[-140737488355329]=1, k=2, [-140737488355329]=nil}", R"({"k":2})"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(json_of(test.text), test.json);
    }
}

TEST(ParseTables, AssignmentOrderRules) {
    // A repeated key keeps its first place; a positional field after [2] fills 1 and then replaces 2.
    Parsed parsed = parse_value_text(R"({[2]="x", "a", "b"})");
    const Table& table = parsed.value().as_table();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.entry(0).key, Key::integer(2));
    EXPECT_EQ(table.entry(0).value.as_string(), "b");
    EXPECT_EQ(table.entry(1).key, Key::integer(1));
    EXPECT_EQ(table.entry(1).value.as_string(), "a");

    parsed = parse_value_text("{a=1, b=2, c=3, b=nil, d=4, b=5, a=6}");
    const Table& removed = parsed.value().as_table();
    std::string order;
    for (const Table::Entry entry : removed.entries()) {
        order += std::string(entry.key.as_string()) + "=" + std::to_string(entry.value.as_integer()) + " ";
    }
    EXPECT_EQ(order, "a=6 c=3 d=4 b=5 ");
    EXPECT_EQ(removed.get("d")->as_integer(), 4);
}

TEST(ParseTables, RemovalInAnIndexedTable) {
    // Enough fields for the table to get an index; every second one is removed again.
    std::string text = "{";
    for (int i = 0; i < 40; ++i)
        text += "k" + std::to_string(i) + "=" + std::to_string(i) + ",";
    for (int i = 0; i < 40; i += 2)
        text += "k" + std::to_string(i) + "=nil,";
    text += "k0='back'}";
    const Parsed parsed = parse_value_text(text);
    const Table& table = parsed.value().as_table();
    ASSERT_EQ(table.size(), 21u);
    for (int i = 1; i < 40; i += 2) {
        const std::string key = "k" + std::to_string(i);
        EXPECT_EQ(table.entry(static_cast<std::size_t>(i / 2)).key.as_string(), key);
        EXPECT_EQ(table.get_integer(key), i);
    }
    EXPECT_EQ(table.get("k2"), nullptr);
    EXPECT_EQ(table.find(Key::string("k0")), std::optional<std::size_t>(20));
    EXPECT_EQ(table.get_string("k0"), "back");
}

TEST(ParseTables, Errors) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"{", "unexpected end of file, expected a value at line 1, column 6"},
        {"{1", "expected `}`, found end of file at line 1, column 7"},
        {"{1 2}", "expected `}`, found `2` at line 1, column 8"},
        {"{,1}", "unexpected character `,` at line 1, column 6"},
        {"{1,,2}", "unexpected character `,` at line 1, column 8"},
        {"{x}", "unexpected identifier `x` at line 1, column 6"},
        {"{x == 1}", "unexpected identifier `x` at line 1, column 6"},
        {"{x = }", "unexpected character `}` at line 1, column 10"},
        {"{[nil]=1}", "a table key can't be nil at line 1, column 12"},
        {"{[nan] = 1}", "a table key can't be NaN at line 1, column 13"},
        {"{[-nan]=1}", "a table key can't be NaN at line 1, column 13"},
        {"{[{}]=1}", "a table can't be used as a table key at line 1, column 11"},
        {"{[1] 2}", "expected `=`, found `2` at line 1, column 10"},
        {"{[1=2}", "expected `]`, found `=` at line 1, column 8"},
        {"{[1]", "expected `=`, found end of file at line 1, column 9"},
        {"{1, --[[ open", "unterminated long comment at line 1, column 11"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(value_error_of(test.text), test.error);
    }
}

TEST(ParseTables, NestingLimit) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '{') + std::string(depth, '}'); };
    const Parsed parsed = parse_value_text(nested(MAX_TABLE_DEPTH));
    const Value* value = &parsed.value();
    for (std::size_t level = 1; level < MAX_TABLE_DEPTH; ++level)
        value = value->as_table().get_index(1);
    EXPECT_EQ(value->as_table().size(), 0u);

    EXPECT_EQ(value_error_of(nested(MAX_TABLE_DEPTH + 1)),
              "tables are nested too deeply at line 1, column 205");
    // Keys count as nesting too, and the depth comes back down when a table closes.
    EXPECT_EQ(value_error_of("{[" + nested(MAX_TABLE_DEPTH) + "]=1}"),
              "tables are nested too deeply at line 1, column 206");
    const std::string inner =
        std::string(MAX_TABLE_DEPTH - 2, '[') + "{}" + std::string(MAX_TABLE_DEPTH - 2, ']');
    EXPECT_EQ(json_of("{" + nested(MAX_TABLE_DEPTH - 1) + "," + nested(MAX_TABLE_DEPTH - 1) + "}"),
              "[" + inner + "," + inner + "]");
    // Far deeper input is refused without running out of stack.
    EXPECT_EQ(value_error_of(std::string(1'000'000, '{')),
              "tables are nested too deeply at line 1, column 205");
}

TEST(ParseFile, Statements) {
    EXPECT_TRUE(parse("")->globals().empty());
    EXPECT_TRUE(parse(" \t\r\n\f-- line\n--[==[ long\n ]] ]==]\n--")->globals().empty());
    EXPECT_TRUE(parse("\xEF\xBB\xBF")->globals().empty());

    auto parsed = parse(
        "\xEF\xBB\xBF"
        "A = 1 B = 2; A = 'again';\nC=true");
    ASSERT_TRUE(parsed) << parsed.error().to_text();
    ASSERT_EQ(parsed->globals().size(), 4u);
    EXPECT_EQ(parsed->globals()[0].name, "A");
    EXPECT_EQ(parsed->globals()[0].value.as_integer(), 1);
    EXPECT_EQ(parsed->global("A")->as_string(), "again");
    EXPECT_TRUE(parsed->global("C")->as_bool());
    EXPECT_EQ(parsed->global("D"), nullptr);
    EXPECT_EQ(parsed->global("a"), nullptr);
}

TEST(ParseFile, Errors) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"\xEF\xBB", "expected a variable name at line 1, column 1"},
        {"A = 1;;", "expected a variable name at line 1, column 7"},
        {"A = 1, B = 2", "expected a variable name at line 1, column 6"},
        {"A = 1 -", "expected a variable name at line 1, column 7"},
        {"1 = 2", "expected a variable name at line 1, column 1"},
        {"A", "expected `=`, found end of file at line 1, column 2"},
        {"A . 1", "expected `=`, found `.` at line 1, column 3"},
        {"A = 1\n--[==[ open ]]", "unterminated long comment at line 2, column 3"},
        {"A = 1\nB = 2\nC = ?", "unexpected character `?` at line 3, column 5"},
        {"A = 1\r\nB = ?", "unexpected character `?` at line 2, column 5"},
        {"A = 1\r\n\rB = ?", "unexpected character `?` at line 2, column 6"},
        {"A = '\xC3\xA9\tx' ?", "expected a variable name at line 1, column 11"},
        {"A = '\xFF\xFE' ?", "expected a variable name at line 1, column 10"},
        {"\xEF\xBB\xBF?", "expected a variable name at line 1, column 2"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(error_of(test.text), test.error);
    }
}

TEST(ParseFile, GameStyleFile) {
    // The layout the game writes: tab indentation, bracketed keys, trailing commas and index comments.
    const std::string text =
        "\n"
        "BrondalStatsDB = {\n"
        "\t[\"dataVersion\"] = 3,\n"
        "\t[\"characters\"] = {\n"
        "\t\t[\"Player-1403-0A1B2C3D\"] = {\n"
        "\t\t\t[\"name\"] = \"Th\xC3\xA9o\",\n"
        "\t\t\t[\"level\"] = 70,\n"
        "\t\t\t[\"gold\"] = 1234.5,\n"
        "\t\t\t[\"sessions\"] = {\n"
        "\t\t\t\t{\n"
        "\t\t\t\t\t[\"start\"] = 1700000000,\n"
        "\t\t\t\t\t[\"zone\"] = \"Valdrakken \\\"City\\\"\",\n"
        "\t\t\t\t}, -- [1]\n"
        "\t\t\t\t{\n"
        "\t\t\t\t\t[\"start\"] = 1700003600,\n"
        "\t\t\t\t\t[\"zone\"] = \"The Waking Shores\",\n"
        "\t\t\t\t}, -- [2]\n"
        "\t\t\t},\n"
        "\t\t\t[\"flags\"] = {\n"
        "\t\t\t\ttrue, -- [1]\n"
        "\t\t\t\tfalse, -- [2]\n"
        "\t\t\t\tnil, -- [3]\n"
        "\t\t\t\t-0.25, -- [4]\n"
        "\t\t\t},\n"
        "\t\t\t[\"empty\"] = {\n"
        "\t\t\t},\n"
        "\t\t},\n"
        "\t},\n"
        "}\n"
        "BrondalStatsOptions = nil\n";
    auto parsed = parse(text);
    ASSERT_TRUE(parsed) << parsed.error().to_text();
    ASSERT_EQ(parsed->globals().size(), 2u);
    EXPECT_TRUE(parsed->global("BrondalStatsOptions")->is_nil());
    EXPECT_EQ(parsed->global("BrondalStatsDB")->to_json().dump(2),
              R"({
  "characters": {
    "Player-1403-0A1B2C3D": {
      "empty": {},
      "flags": {
        "1": true,
        "2": false,
        "4": -0.25
      },
      "gold": 1234.5,
      "level": 70,
      "name": "Théo",
      "sessions": [
        {
          "start": 1700000000,
          "zone": "Valdrakken \"City\""
        },
        {
          "start": 1700003600,
          "zone": "The Waking Shores"
        }
      ]
    }
  },
  "dataVersion": 3
})");
}

}  // namespace
}  // namespace brondal::savedvars
