/*
 * Tests the guild character document writers on Lua text parsed as `entry = ...`, comparing dumped
 * JSON strings whose object keys come out in byte order. The cases cover dropped keys of the wrong
 * kind, whole-float integers, UTF-8 truncation, category text rules, category limits and order,
 * guild info defaults and roster hashes.
 */
#include "sources/guild/guild_document.hpp"

#include <string>

#include <gtest/gtest.h>

#include "savedvars/parser.hpp"

namespace brondal::sources::guild {
namespace {

// Parses `entry = <lua>` and keeps the file alive for the table it hands out.
class Entry {
  public:
    // The tables handed out point into file_, so an Entry must outlive any use of them.
    explicit Entry(const std::string& lua) : file_(savedvars::parse("entry = " + lua).value()) {}
    const savedvars::Table& table() const { return file_.global("entry")->as_table(); }
    const savedvars::Value& value() const { return *file_.global("entry"); }

  private:
    savedvars::SavedVariables file_;
};

std::string document_of(const std::string& lua, std::int64_t updated = 0) {
    return guild_character_data(Entry(lua).table(), updated).dump();
}

// The expected text drops fullName = 7, updated = 1.5, season = 3.0 and the unknown key, turns
// level 70.0 into 70, and keeps the empty surname.
TEST(GuildCharacterToJson, CopiesOnlyKnownKeysOfTheRightKind) {
    Entry character(R"({
        firstName = "Jaina", fullName = 7, realm = "Stormwind", game = "classic", guid = "Player-1-0A",
        class = "MAGE", race = "Human", faction = "Alliance", region = "eu", surname = "",
        level = 70.0, projectId = 2, updated = 1.5, extra = "dropped", season = 3.0 })");
    EXPECT_EQ(
        guild_character_to_json(character.table()).dump(),
        R"({"class":"MAGE","faction":"Alliance","firstName":"Jaina","game":"classic","guid":"Player-1-0A",)"
        R"("level":70,"projectId":2,"race":"Human","realm":"Stormwind","region":"eu","surname":""})");
}

TEST(GuildCharacterToJson, SeasonIsAnIntegerOrAText) {
    EXPECT_EQ(guild_character_to_json(Entry("{ season = 3 }").table()).dump(), R"({"season":3})");
    EXPECT_EQ(guild_character_to_json(Entry(R"({ season = "3" })").table()).dump(), R"({"season":"3"})");
    EXPECT_EQ(guild_character_to_json(Entry("{ season = 3.0 }").table()).dump(), "{}");
}

// 9 is kept with rank 3.0 written as 3. 2 has rank 3.5, 3 lacks max, 0, -1 and x are not positive
// ids, and 4 is not a table.
TEST(ProfessionsToJson, NeedsBothWholeRankAndMaxUnderPositiveIds) {
    Entry professions(R"({
        [9] = { rank = 3.0, max = 75 }, [10] = { rank = 1, max = 300 }, [2] = { rank = 3.5, max = 75 },
        [3] = { rank = 1 }, [0] = { rank = 1, max = 2 }, [-1] = { rank = 1, max = 2 },
        x = { rank = 1, max = 2 }, [4] = 5 })");
    EXPECT_EQ(professions_to_json(&professions.table()).dump(),
              R"({"10":{"max":300,"rank":1},"9":{"max":75,"rank":3}})");
    EXPECT_EQ(professions_to_json(nullptr).dump(), "{}");
}

// 200 two-byte characters are 400 bytes. Cutting to MAX_RECIPE_NAME_CHARS, 128 characters, keeps
// 256 bytes. [10] = 5 becomes "". The name key and the profession tables 2, 3 and 4 yield nothing.
TEST(RecipesToJson, NamesAreCutToCharactersAndNonTextsBecomeEmpty) {
    std::string long_name;
    for (int i = 0; i < 200; ++i)
        long_name += "\xC3\xA9";  // é, two bytes each
    Entry recipes(R"({ [1] = { [10] = 5, [9] = ")" + long_name + R"(", name = "x" }, [2] = { a = "b" },
                       [3] = "not a table", [4] = {} })");
    auto json = recipes_to_json(&recipes.table());
    ASSERT_EQ(json.dump(), R"({"1":{"10":"","9":")" + long_name.substr(0, 256) + R"("}})");
    EXPECT_EQ(recipes_to_json(nullptr).dump(), "{}");
}

// The last case is a four-byte and a three-byte sequence followed by "!", so n = 2 keeps all 7
// bytes and drops only "!".
TEST(TruncateChars, CountsUnicodeScalarValues) {
    struct Case {
        std::string text;
        std::size_t n;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"", 0, ""},
        {"abc", 0, ""},
        {"h\xC3\xA9llo", 2, "h\xC3\xA9"},
        {"\xF0\x9F\x8E\xA3\xE2\x82\xAC!", 2, "\xF0\x9F\x8E\xA3\xE2\x82\xAC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(truncate_chars(c.text, c.n), c.expected) << c.text << " " << c.n;
}

// The length limit counts bytes: 79 letters plus a two-byte é make 81 bytes and pass, while 80
// plus é make 82 and fail. \127 is Lua's decimal escape for the DEL control byte. Spaces around
// the parts are accepted.
TEST(ValidCategoryText, AcceptsOneWordOrTwoPartsJoinedByOneArrow) {
    struct Case {
        std::string lua;
        bool accepted;
    };
    const Case cases[] = {
        {R"("Weapons")", true},
        {R"("Weapons>Swords")", true},
        {R"(" Weapons > Swords ")", true},
        {R"("")", false},
        {R"(">Swords")", false},
        {R"("Weapons>")", false},
        {R"("a>b>c")", false},
        {R"("Wea|pons")", false},
        {R"("Weap\tons")", false},
        {R"("Weapons>Sw|ords")", false},
        {R"("Weap\127ons")", false},
        {"\"Weap\xC2\x85ons\"", false},  // U+0085
        {"\"Weap\xC2\xA0ons\"", true},   // U+00A0 is not a control
        {'"' + std::string(81, 'a') + '"', true},
        {'"' + std::string(82, 'a') + '"', false},
        {'"' + std::string(79, 'a') + "\xC3\xA9\"", true},
        {'"' + std::string(80, 'a') + "\xC3\xA9\"", false},
        {"5", false},
        {"{}", false},
    };
    for (const auto& c : cases) {
        Entry value(c.lua);
        EXPECT_EQ(valid_category_text(value.value()).has_value(), c.accepted) << c.lua;
    }
}

// [4] holds "|" and [6] has no recipe, so both go. x is not a positive id. Profession 8's only
// category is for recipe 2, which it lacks, and 9 has no recipes. The order keeps B then A, drops
// the unused X and the repeated B, and appends the unlisted C.
TEST(RecipeCategories, KeepsCategoriesOfKnownRecipesWithTheirOrder) {
    EXPECT_EQ(document_of(R"({ character = {},
        recipes = { [7] = { [1] = "a", [2] = "b", [3] = "c", [4] = "d", [5] = "e" }, [8] = { [1] = "x" } },
        categories = {
            [7] = { [1] = "A", [2] = "B", [3] = "C", [4] = "B>Sub|x", [5] = "B", [6] = "C", x = "A" },
            [8] = { [2] = "A" },
            [9] = { [1] = "A" } },
        categoryOrder = { [7] = { "B", "X", "A", "B" } } })"),
              R"({"categories":{"7":{"order":["B","A","C"],"recipes":{"1":"A","2":"B","3":"C","5":"B"}}},)"
              R"("character":{},"guild":null,"professions":{},)"
              R"("recipes":{"7":{"1":"a","2":"b","3":"c","4":"d","5":"e"},"8":{"1":"x"}},"updated":0})");
}

// Order keys 1 and 3 leave a gap, so the stored order is not used. The byte order puts "B" before
// "a" and "b" because upper-case letters have lower bytes.
TEST(RecipeCategories, OrderWithAGapFallsBackToByteOrder) {
    auto json = recipe_categories_to_json(Entry(R"({
        recipes = { [1] = { [1] = "", [2] = "", [3] = "" } },
        categories = { [1] = { [1] = "b", [2] = "a", [3] = "B" } },
        categoryOrder = { [1] = { [1] = "b", [3] = "a" } } })")
                                              .table());
    EXPECT_EQ(json.dump(), R"({"1":{"order":["B","a","b"],"recipes":{"1":"b","2":"a","3":"B"}}})");
}

// Categories need recipes of the same profession id, and without any surviving category the
// document has no categories key.
TEST(RecipeCategories, MissingTablesGiveNoCategoriesKey) {
    EXPECT_EQ(document_of(R"({ character = {}, recipes = { [1] = { [1] = "a" } } })"),
              R"({"character":{},"guild":null,"professions":{},"recipes":{"1":{"1":"a"}},"updated":0})");
    EXPECT_EQ(recipe_categories_to_json(Entry(R"({ categories = { [1] = { [1] = "A" } } })").table()).dump(),
              "{}");
    EXPECT_EQ(
        recipe_categories_to_json(
            Entry(R"({ recipes = { [2] = { [1] = "a" } }, categories = { [1] = { [1] = "A" } } })").table())
            .dump(),
        "{}");
}

// Up to id n there are n - n/5 valid entries (integer division). For n = 1249 that is 1249 - 249 =
// 1000. So 1249 is the last kept entry, 1250 is invalid, and 1251 would be the 1001st.
TEST(RecipeCategories, KeepsTheFirstThousandValidEntries) {
    std::string recipes = "{";
    std::string categories = "{";
    for (int id = 1; id <= 1500; ++id) {
        recipes += "[" + std::to_string(id) + "]=\"r\",";
        // Every fifth entry is invalid and must not use up the limit.
        categories +=
            "[" + std::to_string(id) + "]=\"" + (id % 5 == 0 ? "" : "C" + std::to_string(id)) + "\",";
    }
    auto json = recipe_categories_to_json(
        Entry("{ recipes = { [1] = " + recipes + "} }, categories = { [1] = " + categories + "} } }")
            .table());
    const auto& kept = json["1"]["recipes"];
    ASSERT_EQ(kept.size(), MAX_CATEGORY_ENTRIES);
    EXPECT_TRUE(kept.contains("1249"));
    EXPECT_FALSE(kept.contains("1251"));
    EXPECT_EQ(json["1"]["order"].size(), MAX_CATEGORY_ENTRIES);
}

// A missing or non-table guild gives null. In the odd case, canEditInfo = 1 gives false, a numeric
// name and a text rankIndex give null, and an empty members table gives an empty hash list. In the
// full case, rankIndex 2.0 becomes 2, the non-text member 4 is skipped, and the repeated Thrall is
// hashed twice, in place.
TEST(GuildInfoToJson, FillsAllSevenKeys) {
    EXPECT_EQ(guild_info_to_json(nullptr).dump(), "null");
    EXPECT_EQ(document_of(R"({ character = {}, guild = 5 })"),
              R"({"character":{},"guild":null,"professions":{},"recipes":{},"updated":0})");
    Entry odd(R"({ canEditInfo = 1, name = 3, rankIndex = "2", roster = { members = {}, t = 5 } })");
    EXPECT_EQ(guild_info_to_json(&odd.table()).dump(),
              R"({"canEditInfo":false,"code":null,"name":null,"rank":null,"rankIndex":null,"realm":null,)"
              R"("roster":{"hashes":[],"t":5}})");
    Entry full(R"({ canEditInfo = true, code = "ab12", name = "Tide", rank = "Officer", rankIndex = 2.0,
                    realm = "Stormwind", roster = { members = { "Thrall", 4, "Jaína", "Thrall" }, t = 9 } })");
    std::string thrall = '"' + roster_member_hash("Thrall") + '"';
    EXPECT_EQ(
        guild_info_to_json(&full.table()).dump(),
        R"({"canEditInfo":true,"code":"ab12","name":"Tide","rank":"Officer","rankIndex":2,"realm":"Stormwind",)"
        R"("roster":{"hashes":[)" +
            thrall + ",\"" + roster_member_hash("Ja\xC3\xADna") + "\"," + thrall + R"(],"t":9}})");
}

// The roster is null when members has a gap, when t is missing or fractional, when members is
// absent, or when the roster is not a table.
TEST(GuildInfoToJson, RosterNeedsASequenceOfMembersAndAWholeTime) {
    const char* null_rosters[] = {
        R"({ roster = { members = { [1] = "a", [2] = "b", [4] = "c" }, t = 5 } })",
        R"({ roster = { members = { "a" } } })",
        R"({ roster = { members = { "a" }, t = 5.5 } })",
        R"({ roster = { t = 5 } })",
        R"({ roster = "a" })",
        "{}",
    };
    for (const char* lua : null_rosters) {
        Entry guild(lua);
        EXPECT_TRUE(guild_info_to_json(&guild.table())["roster"].is_null()) << lua;
    }
}

TEST(RosterMemberHash, HashesThePrefixAndTheMemberBytes) {
    // The hash of the empty member tells which prefix the build uses, so builds with another
    // prefix skip the fixed expectations below.
    if (roster_member_hash("") != "dd2d93174d96692aca5178c10ae0850fe7c655bb62310b2523ce0812c53e1c0e") {
        GTEST_SKIP() << "built with another roster hash prefix";
    }
    EXPECT_EQ(roster_member_hash("Thrall"),
              "e0336daf6e99904e5604477ba90464792d52a8f89ea0dc2aa2ac55473626dd19");
    EXPECT_EQ(roster_member_hash("Ja\xC3\xADna"),
              "404cc61614bd36bf38a3dbc750be7640ffd1774ea0d0a5edd50ac62ee48eb47d");
}

}  // namespace
}  // namespace brondal::sources::guild
