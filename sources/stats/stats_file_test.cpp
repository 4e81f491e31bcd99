/*
 * Tests `read_stats_file` and its error texts on Lua source built from pieces. `ReadFile` parses
 * the text and reads it while keeping the parsed file alive, since the character borrows its
 * table. Cases cover the name fallback, each error kind and the order the checks run in.
 */
#include "sources/stats/stats_file.hpp"

#include <gtest/gtest.h>

#include "savedvars/parser.hpp"

namespace brondal::sources::stats {
namespace {

// The extra `buffed` table shows that the whole table, not just the fields read, is kept.
std::string file_with(std::string_view schema, std::string_view character) {
    return "BrondalStatsCharDB = { schema = " + std::string(schema) +
           ", character = " + std::string(character) + ", buffed = { x = 1 } }";
}

// fullName and firstName differ, so the tests can tell which one was chosen.
constexpr std::string_view GOOD_CHARACTER =
    R"({ guid = "Player-1234-0A1b2C", fullName = "Zed-Realm", firstName = "Zed", realm = "Realm", game = "retail" })";

// The file parsed from `lua`, and what reading it gives, which borrows from it.
struct ReadFile {
    // `file` is declared before `character`, so it is built first and the table the character
    // points into already exists.
    explicit ReadFile(const std::string& lua)
        : file(savedvars::parse(lua).value()), character(read_stats_file(file)) {}

    savedvars::SavedVariables file;
    Expected<StatsCharacter, StatsFileError> character;
};

// Gives an empty text when reading succeeded, so the caller's comparison fails with the Lua shown.
std::string error_text(const std::string& lua) {
    const ReadFile read(lua);
    EXPECT_FALSE(read.character.has_value()) << lua;
    return read.character ? "" : stats_file_error_text(read.character.error());
}

TEST(StatsFile, ReadsCharacterAndWholeTable) {
    // A schema of 2.0 is read as the integer 2 but stays 2.0 in the JSON. The other global is
    // ignored.
    const ReadFile read(file_with("2.0", GOOD_CHARACTER) + "\nOther = 1");
    const auto& character = read.character;
    ASSERT_TRUE(character.has_value());
    EXPECT_EQ(character->guid, "Player-1234-0A1b2C");
    EXPECT_EQ(character->name, "Zed-Realm");
    EXPECT_EQ(character->realm, "Realm");
    EXPECT_EQ(character->game, "retail");
    EXPECT_EQ(character->table->to_json().dump(),
              R"({"buffed":{"x":1},"character":{"firstName":"Zed","fullName":"Zed-Realm","game":"retail",)"
              R"("guid":"Player-1234-0A1b2C","realm":"Realm"},"schema":2.0})");
}

TEST(StatsFile, NameFallsBackToFirstName) {
    struct Case {
        std::string_view names;
        std::string_view expected;
    };
    // A non-string fullName falls back to firstName, while an empty string one is kept as it is.
    const Case cases[] = {
        {R"(fullName = 5, firstName = "Zed")", "Zed"},
        {R"(fullName = "", firstName = "Zed")", ""},
        {R"(firstName = "Zed")", "Zed"},
    };
    for (const auto& c : cases) {
        const ReadFile read(file_with(
            "2", R"({ guid = "Player-1-a", realm = "R", game = "g", )" + std::string(c.names) + " }"));
        ASSERT_TRUE(read.character.has_value()) << c.names;
        EXPECT_EQ(read.character->name, c.expected);
    }
}

TEST(StatsFile, ErrorTexts) {
    struct Case {
        std::string lua;
        std::string text;
    };
    const std::string version_hint =
        "; log in to the game with the current Brondal Stats addon once to update it";
    // A global that is no table counts as missing. Schema 1e300 is reported as the int64 maximum,
    // while 2.5 and the string "2" are the wrong type. A malformed player guid and a Creature guid
    // are both refused. A numeric fullName with no firstName reports firstName.
    const Case cases[] = {
        {"Other = {}",
         "this file has no BrondalStatsCharDB; is it a character's Brondal Stats SavedVariables file?"},
        {"BrondalStatsCharDB = 5",
         "this file has no BrondalStatsCharDB; is it a character's Brondal Stats SavedVariables file?"},
        {file_with("3", GOOD_CHARACTER),
         "this file uses data version 3, which is newer than this uploader; update the uploader"},
        {file_with("1e300", GOOD_CHARACTER),
         "this file uses data version 9223372036854775807, which is newer than this uploader; update the "
         "uploader"},
        {file_with("0", GOOD_CHARACTER), "this file uses data version 0" + version_hint},
        {file_with("-1", GOOD_CHARACTER), "this file uses data version -1" + version_hint},
        {file_with("2.5", GOOD_CHARACTER), "BrondalStatsCharDB.schema is missing or the wrong type"},
        {file_with("\"2\"", GOOD_CHARACTER), "BrondalStatsCharDB.schema is missing or the wrong type"},
        {"BrondalStatsCharDB = { character = {} }", "BrondalStatsCharDB.schema is missing or the wrong type"},
        // The version is checked before the character.
        {"BrondalStatsCharDB = { schema = 3 }",
         "this file uses data version 3, which is newer than this uploader; update the uploader"},
        {file_with("2", "\"x\""), "BrondalStatsCharDB.character is missing or the wrong type"},
        {file_with("2", R"({ guid = "Player-1234-0A1B-5", firstName = "Z", realm = "R", game = "g" })"),
         "BrondalStatsCharDB.character.guid is missing or the wrong type"},
        {file_with("2", R"({ guid = "Creature-1-A", firstName = "Z", realm = "R", game = "g" })"),
         "BrondalStatsCharDB.character.guid is missing or the wrong type"},
        {file_with("2", R"({ guid = "Player-1-a", fullName = 1, realm = "R", game = "g" })"),
         "BrondalStatsCharDB.character.firstName is missing or the wrong type"},
        {file_with("2", R"({ guid = "Player-1-a", firstName = "Z", game = "g" })"),
         "BrondalStatsCharDB.character.realm is missing or the wrong type"},
        {file_with("2", R"({ guid = "Player-1-a", firstName = "Z", realm = "R", game = true })"),
         "BrondalStatsCharDB.character.game is missing or the wrong type"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text(c.lua), c.text) << c.lua;
}

}  // namespace
}  // namespace brondal::sources::stats
