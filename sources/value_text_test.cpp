/*
 * Checks that the direct JSON writer gives the same text as payload_text on the value's JSON form.
 * The cases cover escapes, number edge cases, non-finite floats, nested and empty tables,
 * sequences with and without holes, and keys that print alike. A second test checks that object
 * overrides replace, add and remove members in key order.
 */
#include "sources/value_text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "savedvars/parser.hpp"
#include "sources/payload_text.hpp"

namespace brondal::sources {
namespace {

savedvars::SavedVariables parsed(const std::string& lua) {
    auto file = savedvars::parse(lua);
    EXPECT_TRUE(file.has_value()) << lua;
    return std::move(file).value();
}

// Writes the value twice, once into a string and once into a counting TextOut, and expects both
// sizes to equal the text's length, so the measuring path is checked on every case.
std::string written(const savedvars::Value& value) {
    std::string text;
    TextOut out(text);
    write_json(out, value);
    EXPECT_EQ(out.size(), text.size());
    TextOut counter;
    write_json(counter, value);
    EXPECT_EQ(counter.size(), text.size());
    return text;
}

TEST(ValueText, IsTheTextOfTheJsonForm) {
    const char* cases[] = {
        // Texts with every escape, control bytes, DEL and UTF-8.
        R"(V = "q\"b\\\b\f\n\r\t\0\1\31\127 caf\195\169 \226\130\172")",
        R"(V = "")",
        "V = { 0, -1, 9223372036854775807, -9223372036854775808, 0x7f, true, false }",
        "V = { 0.0, -0.0, 2.0, 0.1, 0.3333333333333333, 1e15, 1e16, 1e300, 5e-324, -2.5e-7, "
        "123456789012345678.0, 1e-5 }",
        "V = { inf, -inf, nan, x = -inf }",
        "V = {}",
        "V = { {}, { {} }, { 1, { 2, { 3 } } } }",
        // Keys 1..n in any order are an array in key order; with a hole, an object.
        "V = { [2] = 'b', [1] = 'a' }",
        "V = { [1] = 'a', [3] = 'c' }",
        "V = { [10] = 1, [2] = 2, [-1] = 3, [-10] = 4 }",
        "V = { 1, 2, a = 3 }",
        // Keys that print the same: the later entry is the member.
        "V = { [1] = 'integer', ['1'] = 'text' }",
        "V = { ['1'] = 'text', [1] = 'integer' }",
        "V = { [true] = 'bool', ['true'] = 'text', [false] = 0 }",
        "V = { [0.5] = 1, [1e16] = 2, [-inf] = 3, [2.0] = 4, ['0.5'] = 5 }",
        "V = { ['a\"b\\n'] = 1, ['\\1'] = 2, ['z'] = 3, ['\195\169'] = 4, [''] = 5 }",
        // The layout the game writes.
        "V = {\n\t[\"sessions\"] = {\n\t\t{\n\t\t\t[\"t1\"] = 5,\n\t\t}, -- [1]\n\t},\n}",
    };
    for (const char* lua : cases) {
        const auto file = parsed(lua);
        const savedvars::Value& value = *file.global("V");
        // The reference text comes from the value's JSON form sent through payload_text, the form
        // the writer must match byte for byte.
        EXPECT_EQ(written(value), payload_text(value.to_json())) << lua;
    }
}

TEST(ValueText, ObjectOverridesReplaceAddAndRemoveMembers) {
    // [1] prints as the key "1", which sorts before the letters, so it comes first in every
    // expected text.
    const auto file = parsed("V = { b = 1, d = { 2 }, f = 'x', [1] = 'one' }");
    const savedvars::Table& table = file.global("V")->as_table();
    const auto with = [](std::string text) { return [text](TextOut& out) { out.append(text); }; };
    struct Case {
        const char* what;
        std::vector<MemberOverride> overrides;
        const char* expected;
    };
    // Each override list is sorted by key, as write_json_object needs. "e" has no member, so
    // removing it changes nothing.
    const Case cases[] = {
        {"none", {}, R"({"1":"one","b":1,"d":[2],"f":"x"})"},
        {"replaced", {{"d", with("[]")}}, R"({"1":"one","b":1,"d":[],"f":"x"})"},
        {"added first, between and last",
         {{"0", with("0")}, {"c", with("true")}, {"z", with("null")}},
         R"({"0":0,"1":"one","b":1,"c":true,"d":[2],"f":"x","z":null})"},
        {"removed, also when absent", {{"1", nullptr}, {"e", nullptr}, {"f", nullptr}}, R"({"b":1,"d":[2]})"},
        {"all removed", {{"1", nullptr}, {"b", nullptr}, {"d", nullptr}, {"f", nullptr}}, "{}"},
    };
    for (const auto& c : cases) {
        std::string text;
        TextOut out(text);
        write_json_object(out, table, c.overrides);
        EXPECT_EQ(text, c.expected) << c.what;
    }
}

}  // namespace
}  // namespace brondal::sources
