/*
 * Drives the parser through its public entry points and the test-support helpers, and checks each
 * outcome against exact expected text: JSON dumps for what parses, `to_text()` messages with line
 * and column for what fails. The groups run from single words, through table constructors (key
 * rules, assignment order, nesting limit), to whole files of global assignments and the memory
 * budget. In the value tests the expected columns are always four more than the token's place in
 * the value text itself: `True` starts at its first character and is reported at column 5.
 */
#include "savedvars/parser.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "savedvars/testing/parse_both_ways.hpp"

namespace brondal::savedvars {
namespace {

using namespace brondal::savedvars::test_support;

// Only the lowercase words are literals; any other spelling, and `infinity` or `nan2`, is an
// identifier, which a value can't be. A stray invalid byte is quoted in the message as a valid
// UTF-8 character, so the message stays valid text.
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
        // The empty text fails at column 5, one past the four-character offset; `  -- nothing` is
        // twelve characters, so its end of file is at 4 + 12 + 1 = 17.
        EXPECT_EQ(value_error_of(test.text), test.error);
    }
}

// A table whose keys are exactly 1..n dumps as an array whatever order they were written in; any
// gap or other key gives an object with keys sorted bytewise, so "10" sorts before "2" and "B"
// before "a". Keys that print alike merge in JSON, the later-placed entry winning, so the integer
// 1 and the text "1" give opposite results in the two orders.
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
        // One key however its text is written, in a small and in an indexed table.
        {"{['a']=1, a=2, [ [[a]] ]=3, [\"\\97\"]=4}", R"({"a":4})"},
        {"{b=0, c=0, d=0, e=0, f=0, g=0, h=0, i=0, ['a']=1, a=2, [ [[a]] ]=3, [\"\\x61\"]=4}",
         R"({"a":4,"b":0,"c":0,"d":0,"e":0,"f":0,"g":0,"h":0,"i":0})"},
        {"{['\\255']=1, ['\\xFF']=2}", "{\"\xEF\xBF\xBD\":2}"},
        {"{[-140737488355329]=1, k=2, [-140737488355329]=nil}", R"({"k":2})"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        // Float keys with an integral value become integer keys: [1.0] fills the array and [-0.0]
        // prints as "0", while NaN and infinite values dump as null and floats keep their decimal
        // point.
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

    // Traced: a, b, c are placed; b=nil removes b; d is placed after c; b=5 is new again and goes
    // last; a=6 overwrites a in its first place. Hence the order a, c, d, b.
    parsed = parse_value_text("{a=1, b=2, c=3, b=nil, d=4, b=5, a=6}");
    const Table& removed = parsed.value().as_table();
    std::string order;
    for (const Table::Entry entry : removed.entries()) {
        order += std::string(entry.key.as_string()) + "=" + std::to_string(entry.value.as_integer()) + " ";
    }
    EXPECT_EQ(order, "a=6 c=3 d=4 b=5 ");
    EXPECT_EQ(removed.get("d")->as_integer(), 4);
}

// After 40 fields and 20 removals, k0 comes back as a new key at the end, giving 20 odd keys plus
// k0, that is 21 entries.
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
        // Removal closes up the gaps: k1 is at 0, k3 at 1, and k(i) at i/2, up to k39 at 19, with
        // k0 after them at 20.
        EXPECT_EQ(table.entry(static_cast<std::size_t>(i / 2)).key.as_string(), key);
        EXPECT_EQ(table.get_integer(key), i);
    }
    EXPECT_EQ(table.get("k2"), nullptr);
    EXPECT_EQ(table.find(Key::string("k0")), std::optional<std::size_t>(20));
    EXPECT_EQ(table.get_string("k0"), "back");
}

TEST(ParseTables, RecordsWithTheSameKeys) {
    // Records of one kind, small and indexed, each after one with the same keys in the same order: a
    // nil, a repeated key or another order must still change only its own record.
    std::string wide_keys;
    // Twelve fields per record, enough for the record tables to be indexed, as the comment above
    // distinguishes from the small case.
    for (int i = 0; i < 12; ++i)
        wide_keys += "k" + std::to_string(i) + "=" + std::to_string(i) + ",";
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"{{a=1, b=2}, {a=3, b=4}, {a=5, b=nil}, {a=6, a=7}, {b=8, a=9}}",
         R"([{"a":1,"b":2},{"a":3,"b":4},{"a":5},{"a":7},{"a":9,"b":8}])"},
        {"{{" + wide_keys + "}, {" + wide_keys + "k11=nil}, {" + wide_keys + "}}",
         R"([{"k0":0,"k1":1,"k10":10,"k11":11,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9},)"
         R"({"k0":0,"k1":1,"k10":10,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9},)"
         R"({"k0":0,"k1":1,"k10":10,"k11":11,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9}])"},
        {"{{}, {x={}}, {}}", R"([{},{"x":{}},{}])"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(json_of(test.text), test.json);
    }
    // Both records are written with the same keys in the same order, and the second must answer
    // lookups by itself: k7 sits at position 7 because the keys keep their written order.
    const Parsed parsed = parse_value_text("{{" + wide_keys + "}, {" + wide_keys + "}}");
    const Table& second = parsed.value().as_table().get_index(2)->as_table();
    EXPECT_EQ(second.get_integer("k11"), 11);
    EXPECT_EQ(second.find(Key::string("k7")), std::optional<std::size_t>(7));
    EXPECT_EQ(second.get("k12"), nullptr);
}

TEST(ParseTables, KeysBeyondTheSharedTextsStillMatch) {
    // Past some tens of thousands of distinct key texts, new ones are no longer shared; equal texts
    // must still be one key, in an indexed and in a small table.
    std::string text = "big = {";
    for (int i = 0; i < 40'000; ++i)
        text += "['k" + std::to_string(i) + "'] = " + std::to_string(i) + ",";
    text +=
        "['k39999'] = 'again', ['k39998'] = nil}\nsmall = {['k39999'] = 1, k39999 = 2, [ [[k39999]] ] = 3}";
    auto parsed = parse_both_ways(text);
    ASSERT_TRUE(parsed) << parsed.error().to_text();
    const Table& big = parsed->global("big")->as_table();
    EXPECT_EQ(big.size(), 39'999u);
    EXPECT_EQ(big.get_string("k39999"), "again");
    EXPECT_EQ(big.get("k39998"), nullptr);
    EXPECT_EQ(big.get_integer("k12345"), 12345);
    EXPECT_EQ(parsed->global("small")->to_json().dump(), R"({"k39999":3})");
}

TEST(ParseTables, TextKeysOfEveryWrittenFormAreFoundInAnIndexedTable) {
    // Each way of writing a text key, in a table large enough for an index, found by the text it reads
    // as; the same texts as values are no keys.
    const struct {
        const char* written;
        std::string_view text;
    } keys[] = {
        {"[\"double\"]", "double"},
        {"['single']", "single"},
        {"[ [[long]] ]", "long"},
        {"[ [==[level two]==] ]", "level two"},
        {"named", "named"},
        {"[\"esc\\taped\\n\"]", "esc\taped\n"},
        {"[\"\\195\\169t\\195\\169\"]", "\xC3\xA9t\xC3\xA9"},
        {"[\"bad \xFF byte\"]", "bad \xEF\xBF\xBD byte"},
        {"[\"\"]", ""},
        {"[\"a text longer than the sixteen bytes hashed without a loop\"]",
         "a text longer than the sixteen bytes hashed without a loop"},
    };
    // Each key field is followed by a positional string, so the table holds two entries per key
    // and the strings take the indexes 1..n in order; the strings themselves must not turn up as
    // keys.
    std::string text = "t = {";
    for (std::size_t i = 0; i < std::size(keys); ++i)
        text += std::string(keys[i].written) + " = " + std::to_string(i) + ", 'value " + std::to_string(i) +
                "', ";
    auto parsed = parse_both_ways(text + "}");
    ASSERT_TRUE(parsed) << parsed.error().to_text();
    const Table& table = parsed->global("t")->as_table();
    ASSERT_EQ(table.size(), 2 * std::size(keys));
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(keys[i].written);
        EXPECT_EQ(table.get_integer(keys[i].text), static_cast<std::int64_t>(i));
        EXPECT_EQ(table.get("value " + std::to_string(i)), nullptr);
        EXPECT_EQ(table.get_index(static_cast<std::int64_t>(i) + 1)->as_string(),
                  "value " + std::to_string(i));
    }
}

// Errors about the key itself are reported just past its `=`: in {[nil]=1} the `=` is the seventh
// character, so the column is 7 + 1 + 4 = 12. An unterminated long comment is reported at its
// first bracket, not at its dashes.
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

// MAX_TABLE_DEPTH tables in a chain parse; one more fails at its own opening brace, character 201,
// reported at column 205.
TEST(ParseTables, NestingLimit) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '{') + std::string(depth, '}'); };
    const Parsed parsed = parse_value_text(nested(MAX_TABLE_DEPTH));
    const Value* value = &parsed.value();
    // Descends through the single positional entry of each level; after 199 steps the innermost
    // table is reached and must be empty.
    for (std::size_t level = 1; level < MAX_TABLE_DEPTH; ++level)
        value = value->as_table().get_index(1);
    EXPECT_EQ(value->as_table().size(), 0u);

    EXPECT_EQ(value_error_of(nested(MAX_TABLE_DEPTH + 1)),
              "tables are nested too deeply at line 1, column 205");
    // Keys count as nesting too, and the depth comes back down when a table closes.
    EXPECT_EQ(value_error_of("{[" + nested(MAX_TABLE_DEPTH) + "]=1}"),
              "tables are nested too deeply at line 1, column 206");
    // Two sibling chains of MAX_TABLE_DEPTH - 1 tables each reach the full depth only once inside
    // the outer table, so both pass. Each chain dumps as 198 one-element arrays around an empty
    // object.
    const std::string inner =
        std::string(MAX_TABLE_DEPTH - 2, '[') + "{}" + std::string(MAX_TABLE_DEPTH - 2, ']');
    EXPECT_EQ(json_of("{" + nested(MAX_TABLE_DEPTH - 1) + "," + nested(MAX_TABLE_DEPTH - 1) + "}"),
              "[" + inner + "," + inner + "]");
    // Far deeper input is refused without running out of stack.
    EXPECT_EQ(value_error_of(std::string(1'000'000, '{')),
              "tables are nested too deeply at line 1, column 205");
}

// Empty text, text of only whitespace and comments, and a lone byte-order mark each give no
// globals.
TEST(ParseFile, Statements) {
    EXPECT_TRUE(parse_both_ways("")->globals().empty());
    EXPECT_TRUE(parse_both_ways(" \t\r\n\f-- line\n--[==[ long\n ]] ]==]\n--")->globals().empty());
    EXPECT_TRUE(parse_both_ways("\xEF\xBB\xBF")->globals().empty());

    auto parsed = parse_both_ways(
        "\xEF\xBB\xBF"
        "A = 1 B = 2; A = 'again';\nC=true");
    ASSERT_TRUE(parsed) << parsed.error().to_text();
    // Every assignment is kept in order, so the repeated A makes four entries; global() answers
    // with the last value, and names are case-sensitive.
    ASSERT_EQ(parsed->globals().size(), 4u);
    EXPECT_EQ(parsed->globals()[0].name, "A");
    EXPECT_EQ(parsed->globals()[0].value.as_integer(), 1);
    EXPECT_EQ(parsed->global("A")->as_string(), "again");
    EXPECT_TRUE(parsed->global("C")->as_bool());
    EXPECT_EQ(parsed->global("D"), nullptr);
    EXPECT_EQ(parsed->global("a"), nullptr);
}

// Two bytes of a byte-order mark are not skipped, so the error is at column 1. Statements may end
// in one `;` but not two, and a comma does not separate them.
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
    // The nil at [3] leaves a gap, so `flags` dumps as an object with keys 1, 2 and 4. A global
    // assigned nil is still listed, unlike a nil table field.
    auto parsed = parse_both_ways(text);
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

// Tables, a long list and many globals each make the parse grow far beyond its text; past its budget the
// parse ends with the error of a file too large, which points at no place in the text.
TEST(ParseMemoryBudget, RefusesWhatGrowsBeyondIt) {
    // Each item repeated 100000 times, giving texts of a few hundred kilobytes that build many
    // small values.
    const auto repeated = [](std::string_view head, std::string_view item, std::string_view tail) {
        std::string text(head);
        for (int i = 0; i < 100'000; ++i)
            text += item;
        return text + std::string(tail);
    };
    const struct {
        std::string name;
        std::string text;
        std::size_t globals;
    } cases[] = {
        {"empty tables", repeated("T = {", "{},", "}"), 1},
        {"flat list", repeated("T = {", "1,", "}"), 1},
        {"globals", repeated("", "A=1\n", ""), 100'000},
    };
    // A 1 MiB budget is far below what these texts need, while the parse without a budget argument
    // must succeed on the same text.
    constexpr std::size_t SMALL_BUDGET = std::size_t{1} << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto within = parse(c.text);
        ASSERT_TRUE(within) << within.error().to_text();
        EXPECT_EQ(within->globals().size(), c.globals);

        const auto beyond = parse(c.text, SMALL_BUDGET);
        ASSERT_FALSE(beyond);
        // Running out of budget reports no place: line and column are 0 and `too_large` is set,
        // and the message is exactly PARSE_TOO_LARGE.
        EXPECT_EQ(beyond.error(), (ParseError{std::string(PARSE_TOO_LARGE), 0, 0, true}));
    }
}

}  // namespace
}  // namespace brondal::savedvars
