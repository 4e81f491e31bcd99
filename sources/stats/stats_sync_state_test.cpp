/*
 * Tests reading the site's sync state in its object and array forms, the exact error text for
 * every shape it refuses, and the element helpers list_elements, select_new and count_new on Lua
 * tables parsed through ParsedValue and ParsedCharacter. The cases cover the threshold edges:
 * equal values, non-integer times, non-table elements, integers too large for i64 and guids the
 * site doesn't know.
 */
#include "sources/stats/stats_sync_state.hpp"

#include <gtest/gtest.h>

#include "sources/stats/testing/parsed_stats.hpp"

namespace brondal::sources::stats {
namespace {

using nlohmann::json;
using testing::ParsedCharacter;
using testing::ParsedValue;

// The JSON text of each element.
std::vector<std::string> texts_of(const std::vector<const savedvars::Value*>& elements) {
    std::vector<std::string> texts;
    for (const auto* element : elements)
        texts.push_back(element->to_json().dump());
    return texts;
}

// Every refusal is this prefix, the reader's description and the suffix, so each case gives only
// the middle.
const std::string PREFIX = "The site's sync state couldn't be read (";
const std::string SUFFIX = "). Update the uploader.";

// Each case names the thresholds expected for guid G.
TEST(StatsSyncState, ReadsObjectAndArrayForms) {
    struct Case {
        std::string_view body;
        std::optional<std::int64_t> session;
        std::optional<std::int64_t> segment;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {R"({"characters": {"G": {"lastSessionStart": 5, "lastSegmentEnd": -3, "lastSegmentId": "s", "x": 1}},
            "other": true})",
         5, -3, "s"},
        {R"({"characters": {"G": {"lastSessionStart": null}}})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"characters": {"G": {}}})", std::nullopt, std::nullopt, std::nullopt},
        {R"([{"G": [9223372036854775807, null, "s"]}])", INT64_MAX, std::nullopt, "s"},
        {R"([{"G": [1]}])", 1, std::nullopt, std::nullopt},
        {R"([{"G": []}])", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto state = read_stats_sync_state(json::parse(c.body));
        ASSERT_TRUE(state.has_value()) << c.body << ": " << state.error();
        const auto* sync = state->find("G");
        ASSERT_NE(sync, nullptr) << c.body;
        EXPECT_EQ(sync->lastSessionStart, c.session) << c.body;
        EXPECT_EQ(sync->lastSegmentEnd, c.segment) << c.body;
        EXPECT_EQ(sync->lastSegmentId, c.id) << c.body;
    }
    // A null body and an empty characters map both give a state with no entries.
    EXPECT_TRUE(read_stats_sync_state(json()).value().characters.empty());
    EXPECT_TRUE(read_stats_sync_state(json::parse(R"({"characters": {}})")).value().characters.empty());
}

TEST(StatsSyncState, RefusesOtherShapes) {
    struct Case {
        std::string_view body;
        std::string_view description;
    };
    const Case cases[] = {
        {"{}", "missing field `characters`"},
        {"[]", "invalid length 0, expected struct SyncState with 1 element"},
        {"[{}, 1]", "invalid length 2, expected fewer elements in array"},
        {"5", "invalid type: integer `5`, expected struct SyncState"},
        {R"({"characters": null})", "invalid type: null, expected a map"},
        {R"({"characters": {"G": null}})", "invalid type: null, expected struct CharacterSync"},
        {R"({"characters": {"G": {"lastSessionStart": 1.5}}})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"characters": {"G": {"lastSegmentEnd": "5"}}})", "invalid type: string \"5\", expected i64"},
        {R"({"characters": {"G": {"lastSegmentEnd": 9223372036854775808}}})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"characters": {"G": {"lastSegmentId": 5}}})", "invalid type: integer `5`, expected a string"},
        {R"({"characters": {"G": [1, 2, "s", 4]}})", "invalid length 4, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        const auto state = read_stats_sync_state(json::parse(c.body));
        ASSERT_FALSE(state.has_value()) << c.body;
        EXPECT_EQ(state.error(), PREFIX + std::string(c.description) + SUFFIX);
    }
}

TEST(StatsElements, ListsArraysAndObjectValuesInKeyOrder) {
    // "o" is an object with string keys, "n" a number and "missing" absent.
    const ParsedValue data(R"({ a = { 1, 2 }, o = { ["2"] = "two", ["10"] = "ten" }, n = 5 })");
    auto texts = [&](std::string_view key) { return texts_of(list_elements(data.table(), key)); };
    EXPECT_EQ(texts("a"), (std::vector<std::string>{"1", "2"}));
    // String key order puts "10" before "2", so "ten" is listed first.
    EXPECT_EQ(texts("o"), (std::vector<std::string>{"\"ten\"", "\"two\""}));
    EXPECT_TRUE(texts("n").empty());
    EXPECT_TRUE(texts("missing").empty());
    // A table with only array items has no "a" member.
    EXPECT_TRUE(list_elements(ParsedValue("{ 1 }").table(), "a").empty());
}

TEST(StatsElements, SelectsWhatIsAboveTheThreshold) {
    // The last startTime is beyond i64, so its JSON below shows it held as a float.
    const ParsedValue data(R"({ sessions = { { startTime = 99 }, { startTime = 100 }, { startTime = 101 },
        { startTime = 100.0 }, {}, 7, { startTime = "50" }, { startTime = -5 },
        { startTime = 18446744073709551615 } } })");
    // Threshold 100 drops 99, 100 and -5; the float 100.0, the empty table, the bare 7, the string
    // "50" and the oversized number stay.
    EXPECT_EQ(texts_of(select_new(data.table(), "sessions", "startTime", 100)),
              (std::vector<std::string>{R"({"startTime":101})", R"({"startTime":100.0})", "{}", "7",
                                        R"({"startTime":"50"})", R"({"startTime":1.8446744073709552e+19})"}));
    // With no threshold all nine elements are kept, including those that aren't tables.
    EXPECT_EQ(select_new(data.table(), "sessions", "startTime", std::nullopt).size(), 9u);
}

TEST(StatsElements, CountsPerCharacterThresholds) {
    const ParsedCharacter with_lists("G", R"(sessions = { { startTime = 10 }, { startTime = 20 } },
        segments = { ["1"] = { t1 = 40 }, ["2"] = { t1 = 60 } })");
    const ParsedCharacter without_lists("G", "");
    const auto counts = [](const ParsedCharacter& character, std::string_view body) {
        const auto c = count_new(character.character, read_stats_sync_state(json::parse(body)).value());
        return std::vector<std::uint64_t>{c.total_sessions, c.new_sessions, c.total_segments, c.new_segments};
    };
    // A null state gives no thresholds, so all 2 sessions and 2 segments are new.
    EXPECT_EQ(counts(with_lists, "null"), (std::vector<std::uint64_t>{2, 2, 2, 2}));
    // lastSegmentEnd 50 holds the segment with t1 40 but not the one with 60; a null
    // lastSessionStart leaves both sessions new.
    EXPECT_EQ(
        counts(with_lists, R"({"characters": {"G": {"lastSessionStart": null, "lastSegmentEnd": 50}}})"),
        (std::vector<std::uint64_t>{2, 2, 2, 1}));
    // A threshold for another guid doesn't apply to G.
    EXPECT_EQ(counts(with_lists, R"({"characters": {"Other": {"lastSessionStart": 99}}})"),
              (std::vector<std::uint64_t>{2, 2, 2, 2}));
    // With no lists, totals and new counts are zero whatever the threshold.
    EXPECT_EQ(counts(without_lists, R"({"characters": {"G": {"lastSessionStart": 15}}})"),
              (std::vector<std::uint64_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace brondal::sources::stats
