/*
 * These are the expected bodies of the four uploads posted by the session test, derived from the
 * game tree written in e2e_game_tree.cpp. Three of the checks compare the whole body for equality,
 * so any extra or missing key fails them. The guild check instead pins the exact set of top-level
 * keys and then compares the fields it cares about one by one. The session test calls the checks
 * in posting order: fishing, guild, classic stats, retail stats.
 */
#include "tests/e2e_payloads.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/e2e_world.hpp"

namespace brondal::tests {
namespace {

using nlohmann::json;

// The client object every body carries. Its version matches the "BrondalUploader/0.1.0" user agent
// that the session test expects on each request.
const json CLIENT = {{"app", "brondal-uploader"}, {"appVersion", "0.1.0"}};

// Collects an object's top-level names into a sorted set, so an unexpected or missing key shows up
// regardless of the values.
std::set<std::string> keys(const json& object) {
    std::set<std::string> names;
    for (const auto& [name, value] : object.items())
        names.insert(name);
    return names;
}

}  // namespace

// Only the catch the site lacks, of the character the user left in; a fishing payload has no time zone.
void expect_fishing_payload(const json& body) {
    // Compared with the fishing file, "addonVersion" and "schema" move into "addon". Catch 3 loses
    // its empty "pool". "gearCollected", "secrets" and "quests" appear as empty objects even
    // though the file lacks them. Cael is absent.
    const json aldric = {
        {"guid", ALDRIC},
        {"name", "Aldric"},
        {"fullName", "Aldric-Stormrage"},
        {"game", {{"version", "11.0.7"}, {"build", "58238"}, {"interface", 110007}, {"project", 1}}},
        {"realm", "Stormrage"},
        {"region", 3},
        {"casts", 41},
        {"castsSince", 1797000000},
        {"nextCatchID", 4},
        {"catches", json::array({{{"id", 3},
                                  {"time", 1797365000},
                                  {"itemID", 6303},
                                  {"quantity", 1},
                                  {"mapID", 1429},
                                  {"subzone", "Goldshire"},
                                  {"x", 0.42},
                                  {"y", 0.65},
                                  {"skill", 75}}})},
        {"achievements", {{"306", 1}}},
        {"gearCollected", json::object()},
        {"secrets", json::object()},
        {"quests", json::object()},
        {"luresApplied", {{"total", 2}, {"byLure", {{"6529", 2}}}}},
    };
    // The top-level keys are listed alphabetically, but `json` equality does not depend on the
    // order in which keys are written.
    EXPECT_EQ(body, (json{{"addon", {{"schema", 6}, {"version", "1.4.2"}}},
                          {"characters", json::array({aldric})},
                          {"client", CLIENT},
                          {"gameFolder", "_retail_"},
                          {"installID", INSTALL_ID},
                          {"payloadVersion", 1}}))
        << body.dump(1);
}

// The changed character's whole document; the one the site holds as it is stays home.
void expect_guild_payload(const json& body) {
    // Unlike the fishing body, this set includes "timezone" and, like the fishing body,
    // "installID".
    EXPECT_EQ(keys(body), (std::set<std::string>{"addonVersion", "characters", "client", "gameFolder",
                                                 "installID", "payloadVersion", "timezone"}));
    EXPECT_EQ(body.value("addonVersion", ""), "2.0.1");
    EXPECT_EQ(body["client"], CLIENT);
    EXPECT_EQ(body["gameFolder"], "_retail_");
    EXPECT_EQ(body["installID"], INSTALL_ID);
    EXPECT_EQ(body["payloadVersion"], 1);
    EXPECT_EQ(body["timezone"], "Europe/Berlin");
    ASSERT_TRUE(body["characters"].is_array());
    // Exactly one document, Aldric's. Bryn's, which the preview reports as "profession update
    // 0/1", is not sent.
    ASSERT_EQ(body["characters"].size(), 1u) << body.dump(1);
    const json& document = body["characters"][0];
    EXPECT_EQ(document["character"], (json{{"class", "WARRIOR"},
                                           {"faction", "Alliance"},
                                           {"firstName", "Aldric"},
                                           {"fullName", "Aldric-Stormrage"},
                                           {"game", "retail"},
                                           {"guid", ALDRIC},
                                           {"level", 80},
                                           {"race", "Human"},
                                           {"realm", "Stormrage"}}));
    // The file has updated 1797365000 and guildUpdated 1797365100, so the larger value,
    // 1797365100, is expected.
    EXPECT_EQ(document["updated"], 1797365100) << "the later of the two update times";
    // The Lua numeric keys 164 and 2660 are expected as JSON string keys.
    EXPECT_EQ(document["professions"], (json{{"164", {{"max", 100}, {"rank", 75}}}}));
    EXPECT_EQ(document["recipes"], (json{{"164", {{"2660", "Rough Sharpening Stone"}}}}));
    EXPECT_TRUE(document["guild"].is_null());
}

// A character the site has never seen goes whole; the classic account's identifier is not a valid one,
// so the key is left out, and the flavor has no combat logs.
void expect_classic_stats_payload(const json& body) {
    // Bórin's character and session are copied field for field, and the session keeps combatLog
    // true without an "instancePath".
    const json borin = {
        {"character",
         {{"guid", BORIN}, {"firstName", "Bórin"}, {"realm", "Pyrewood Village"}, {"game", "classic_era"}}},
        {"schema", 2},
        {"sessions",
         json::array({{{"startTime", 1797200000}, {"endTime", 1797203600}, {"combatLog", true}}})},
        {"segments", json::array({{{"t1", 1797201000}}})},
    };
    EXPECT_EQ(body, (json{{"characters", json::array({borin})},
                          {"client", CLIENT},
                          {"gameFolder", "_classic_era_"},
                          {"payloadVersion", 1},
                          {"timezone", "Europe/Berlin"}}))
        << body.dump(1);
}

// Only the new session and segment, without the buffs; the new session carries its path from the
// combat log, in UTC and thinned.
void expect_retail_stats_payload(const json& body) {
    // Each point is [seconds, 2444, y, x] with the coordinates rounded to one decimal. The 14:00
    // log line and the line five seconds after 15:10 contribute no point.
    const json path = json::array(
        {json::array({1797365100, 2444, -45.7, 12.3}), json::array({1797365400, 2444, -20.0, 30.0})});
    // Only the second session and segment, identified by `NEW_SESSION` and `NEW_SEGMENT`, are
    // sent. "settings" is kept and "buffed" is dropped.
    const json aldric = {
        {"character",
         {{"guid", ALDRIC},
          {"firstName", "Aldric"},
          {"fullName", "Aldric-Stormrage"},
          {"realm", "Stormrage"},
          {"game", "retail"}}},
        {"schema", 2},
        {"sessions", json::array({{{"startTime", NEW_SESSION},
                                   {"endTime", 1797366600},
                                   {"combatLog", true},
                                   {"instancePath", path}}})},
        {"segments", json::array({{{"t1", NEW_SEGMENT}, {"zone", "Westfall \"Moonbrook\""}}})},
        {"settings", {{"track", true}}},
    };
    EXPECT_EQ(body, (json{{"characters", json::array({aldric})},
                          {"client", CLIENT},
                          {"gameFolder", "_retail_"},
                          {"installID", INSTALL_ID},
                          {"payloadVersion", 1},
                          {"timezone", "Europe/Berlin"}}))
        << body.dump(1);
}

}  // namespace brondal::tests
