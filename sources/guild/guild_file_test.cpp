/*
 * Exercises read_guild_file on Lua text parsed in place: the root and schema checks, the rules
 * that drop a character entry, how the name and update time are chosen, and the byte order of the
 * result. The helpers build a root table around a characters list, plus a valid entry that a case
 * can extend or give a different stored guid.
 */
#include "sources/guild/guild_file.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "savedvars/parser.hpp"

namespace brondal::sources::guild {
namespace {

// Unwraps the parse result with value(), so every fixture must be valid Lua.
Expected<std::vector<GuildCharacter>, std::string> read(const std::string& lua) {
    return read_guild_file(savedvars::parse(lua).value());
}

std::string with_characters(const std::string& characters) {
    return "BrondalGuildDB = { schema = 1, characters = {" + characters + "} }";
}

// A valid entry keyed by `key`, whose character table also holds `extra`.
std::string entry(const std::string& key, const std::string& extra = "", const std::string& guid = "") {
    // The stored guid defaults to the key, so the entry passes the key check unless guid is given.
    // The extra text lands inside the character table after faction.
    return R"([")" + key +
           R"("] = { character = { firstName = "Ana", realm = "R", game = "retail", guid = ")" +
           (guid.empty() ? key : guid) + R"(", class = "MAGE", race = "Human", faction = "Alliance", )" +
           extra + "} },";
}

std::vector<std::string> guids(const std::vector<GuildCharacter>& characters) {
    std::vector<std::string> result;
    for (const auto& character : characters)
        result.push_back(character.guid);
    return result;
}

TEST(ReadGuildFile, ChecksTheTableAndItsDataVersion) {
    struct Case {
        std::string lua;
        std::string error;  // empty: reads
    };
    // A non-table root, a non-integer schema (a string or 1.5) and out-of-range schemas fail.
    // 1e300 saturates to the largest int64 and so counts as newer. 1.0 is accepted as an integer,
    // a non-table characters field reads as empty, and a later assignment of the global replaces
    // an earlier one.
    const Case cases[] = {
        {"Other = {}",
         "this file has no BrondalGuildDB; is it the account's Brondal Guild SavedVariables file?"},
        {"BrondalGuildDB = 5",
         "this file has no BrondalGuildDB; is it the account's Brondal Guild SavedVariables file?"},
        {"BrondalGuildDB = {}", "BrondalGuildDB.schema is missing"},
        {R"(BrondalGuildDB = { schema = "1" })", "BrondalGuildDB.schema is missing"},
        {"BrondalGuildDB = { schema = 1.5 }", "BrondalGuildDB.schema is missing"},
        {"BrondalGuildDB = { schema = 2 }",
         "this file uses data version 2, which is newer than this uploader; update the uploader"},
        {"BrondalGuildDB = { schema = 0 }",
         "this file uses data version 0; log in to the game with the current Brondal Guild addon once to "
         "update it"},
        {"BrondalGuildDB = { schema = -1 }",
         "this file uses data version -1; log in to the game with the current Brondal Guild addon once to "
         "update "
         "it"},
        {"BrondalGuildDB = { schema = 1e300 }",
         "this file uses data version 9223372036854775807, which is newer than this uploader; update the "
         "uploader"},
        {"BrondalGuildDB = { schema = 1.0 }", ""},
        {"BrondalGuildDB = { schema = 1, characters = 4 }", ""},
        {"BrondalGuildDB = 5 BrondalGuildDB = { schema = 1 }", ""},
    };
    for (const auto& c : cases) {
        auto result = read(c.lua);
        if (c.error.empty()) {
            ASSERT_TRUE(result) << c.lua << ": " << result.error();
            EXPECT_TRUE(result->empty()) << c.lua;
        } else {
            ASSERT_FALSE(result) << c.lua;
            EXPECT_EQ(result.error(), c.error) << c.lua;
        }
    }
}

TEST(ReadGuildFile, PassesOverEntriesThatBreakARule) {
    const std::string good = "Player-1-0A";
    // Each entry before the good one breaks one rule: a mismatched guid, three malformed GUIDs, a
    // missing class, a non-string firstName, a non-table character, a non-table entry and a
    // numeric key.
    auto result = read(with_characters(
        entry("Player-2-0B", "", "Player-2-0C") +        // guid differs from the key
        entry("Player-3-0A-") +                          // fourth, empty part
        entry("player-4-0A") +                           // lower-case word
        entry("Player--0A") +                            // empty digit part
        R"(["Player-5-0A"] = { character = { firstName = "A", realm = "R", game = "g", guid = "Player-5-0A",
            race = "Human", faction = "Alliance" } },)"  // no class
        R"(["Player-6-0A"] = { character = { firstName = 1, realm = "R", game = "g", guid = "Player-6-0A",
            class = "MAGE", race = "Human", faction = "Alliance" } },)"
        R"(["Player-7-0A"] = { character = "Ana" }, ["Player-8-0A"] = 5, [9] = {},)" +
        entry(good)));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(guids(*result), std::vector<std::string>{good});
}

TEST(ReadGuildFile, TakesNameAndUpdateTime) {
    struct Case {
        std::string extra;
        std::string entry_extra;
        std::string name;
        std::int64_t updated;
    };
    // The larger of the two times wins, and a missing or negative time becomes 0. 1.5 is ignored
    // while 7.0 counts. An empty fullName still beats firstName, and a non-string one falls back
    // to it.
    const Case cases[] = {
        {R"(fullName = "Ana-Realm")", "updated = 100, guildUpdated = 200", "Ana-Realm", 200},
        {R"(fullName = "")", "updated = 300, guildUpdated = 200", "", 300},
        {"fullName = 5", "", "Ana", 0},
        {"", "updated = 1.5, guildUpdated = 7.0", "Ana", 7},
        {"", "updated = -5", "Ana", 0},
    };
    for (const auto& c : cases) {
        std::string lua = entry("Player-1-0A", c.extra);
        // entry() ends with "} },", so size() - 2 is the outer closing brace. The extra fields
        // therefore land in the entry table beside character, not inside it. An empty entry_extra
        // leaves only a trailing comma, which Lua accepts.
        lua.insert(lua.size() - 2, ", " + c.entry_extra);
        auto result = read(with_characters(lua));
        ASSERT_TRUE(result) << result.error();
        ASSERT_EQ(result->size(), 1U) << lua;
        EXPECT_EQ((*result)[0].name, c.name) << lua;
        EXPECT_EQ((*result)[0].updated, c.updated) << lua;
        // The built document carries the same update time as the character.
        EXPECT_EQ((*result)[0].data["updated"], c.updated) << lua;
        EXPECT_EQ((*result)[0].realm, "R");
        EXPECT_EQ((*result)[0].game, "retail");
    }
}

TEST(ReadGuildFile, SortsByGuidBytes) {
    // Byte order puts upper case before lower case and compares digits as characters, not as
    // numbers.
    auto result = read(with_characters(entry("Player-2-0A") + entry("Player-11-0A") + entry("Player-1-0a") +
                                       entry("Player-1-0A")));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(guids(*result),
              (std::vector<std::string>{"Player-1-0A", "Player-1-0a", "Player-11-0A", "Player-2-0A"}));
}

}  // namespace
}  // namespace brondal::sources::guild
