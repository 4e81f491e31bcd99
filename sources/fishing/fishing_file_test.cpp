/*
 * Tests reading a whole fishing file end to end through read_fishing_file. They cover the
 * file-level error messages and the order of the checks, the copying of addon and context fields,
 * and which character keys are accepted. They also cover nextCatchID defaults, catch_threshold
 * edge cases, catch filtering and stable sorting, how optional catch fields are read by kind, and
 * how identity, game and count fields change a character's JSON compared with its defaults.
 */
#include "sources/fishing/fishing_file.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "savedvars/parser.hpp"
#include "sources/fishing/fishing_catches.hpp"
#include "sources/fishing/testing/whole_fishing_file.hpp"

namespace brondal::sources::fishing {
namespace {

using testing::read_fishing_file;

savedvars::SavedVariables parsed(const std::string& lua) {
    // Assumes the Lua text parses; every test here builds its text so that it does.
    return savedvars::parse(lua).value();
}

// With no sync map, every valid catch is new.
Expected<FishingPayload, FishingFileError> read(const std::string& lua, const SyncMap& sync = {},
                                                const UploadContext& context = {}) {
    return read_fishing_file(parsed(lua), sync, context);
}

// A file whose only character entry is `[key] = { name = "Ana", realm = "R", <fields> }`.
std::string one_character(const std::string& fields, const std::string& key = R"("Player-1-0A")") {
    // The schema is 5, the lowest accepted value, so only the fields under test decide the
    // outcome.
    return "BrondalFishingDB = { schema = 5, characters = { [" + key +
           R"(] = { name = "Ana", realm = "R", )" + fields + " } } }";
}

FishingCharacter only_character(const std::string& fields, const SyncMap& sync = {}) {
    auto payload = read(one_character(fields), sync);
    // Both expectations are non-fatal, so an empty result is caught by at() throwing, which fails
    // the test instead of reading past the vector.
    EXPECT_TRUE(payload);
    EXPECT_EQ(payload->characters.size(), 1U);
    return payload->characters.at(0);
}

std::vector<std::int64_t> catch_ids(const FishingCharacter& character) {
    std::vector<std::int64_t> ids;
    for (const auto& item : character.catches)
        ids.push_back(item.id);
    return ids;
}

// Gives the five required fields as integers, so the catch is valid whenever id is above 0.
std::string catch_with_id(int id) {
    return "{ id = " + std::to_string(id) + ", time = 1, itemID = 2, quantity = 1, mapID = 3 }";
}

TEST(ReadFishingFile, ChecksTableSchemaAndCharactersInThatOrder) {
    struct Case {
        std::string lua;
        std::string error;  // empty: reads
    };
    // Per the cases, a non-table global counts as missing, and a string or fractional schema is
    // the wrong type while 5.0 is accepted. An old schema is reported even when characters is 3,
    // and -1e300 is shown as the smallest int64.
    const Case cases[] = {
        {"Other = {}", "this file has no BrondalFishingDB; is it the Brondal Fishing SavedVariables file?"},
        {"BrondalFishingDB = 1",
         "this file has no BrondalFishingDB; is it the Brondal Fishing SavedVariables file?"},
        {"BrondalFishingDB = { characters = 1 }", "BrondalFishingDB.schema is missing or the wrong type"},
        {R"(BrondalFishingDB = { schema = "5", characters = {} })",
         "BrondalFishingDB.schema is missing or the wrong type"},
        {"BrondalFishingDB = { schema = 5.5, characters = {} }",
         "BrondalFishingDB.schema is missing or the wrong type"},
        {"BrondalFishingDB = { schema = 4, characters = 1 }",
         "this file uses data version 4; log in to the game with the current Brondal Fishing addon once to "
         "update it"},
        {"BrondalFishingDB = { schema = -1e300, characters = {} }",
         "this file uses data version -9223372036854775808; log in to the game with the current Brondal "
         "Fishing "
         "addon once to update it"},
        {"BrondalFishingDB = { schema = 5 }", "BrondalFishingDB.characters is missing or the wrong type"},
        {"BrondalFishingDB = { schema = 5, characters = 3 }",
         "BrondalFishingDB.characters is missing or the wrong type"},
        {"BrondalFishingDB = { schema = 5.0, characters = {} }", ""},
        {"BrondalFishingDB = { schema = 99, characters = {} }", ""},
    };
    for (const auto& c : cases) {
        auto payload = read(c.lua);
        // An empty error text means the file must read, and with an empty characters table the
        // payload holds no characters.
        if (c.error.empty()) {
            ASSERT_TRUE(payload) << c.lua << ": " << fishing_file_error_text(payload.error());
            EXPECT_TRUE(payload->characters.empty());
        } else {
            ASSERT_FALSE(payload) << c.lua;
            EXPECT_EQ(fishing_file_error_text(payload.error()), c.error) << c.lua;
        }
    }
}

TEST(ReadFishingFile, CopiesVersionsAndContext) {
    UploadContext context;
    context.client = {.app = "a", .appVersion = "b"};
    context.installID = "0123456789abcdef0123456789abcdef";
    // timezone is set but does not appear in the JSON below, and gameFolder shows as null because
    // it was left unset.
    context.timezone = "UTC";
    auto payload =
        read(R"(BrondalFishingDB = { schema = 7.0, addonVersion = "2.1", characters = {} })", {}, context);
    ASSERT_TRUE(payload);
    // Keys appear sorted because nlohmann::json objects are ordered maps; schema 7.0 is written as
    // the integer 7.
    EXPECT_EQ(
        payload->to_json().dump(),
        R"({"addon":{"schema":7,"version":"2.1"},"characters":[],"client":{"app":"a","appVersion":"b"},)"
        R"("gameFolder":null,"installID":"0123456789abcdef0123456789abcdef","payloadVersion":1})");
}

TEST(ReadFishingFile, ReadsOnlyPlayerKeysWithNameAndRealm) {
    UploadContext context;
    context.excluded = {"Player-6-0A"};
    // Only Player-5-0A (empty name and realm are still strings) and Player-1-0A survive. The
    // others fail the guid form, lack realm, have a non-string name, hold a non-table value, or
    // are excluded.
    auto payload = read(R"(BrondalFishingDB = { schema = 5, characters = {
        ["Player-1-0G"] = { name = "A", realm = "R" },
        ["Player-1"] = { name = "A", realm = "R" },
        ["Player-1-0A-2"] = { name = "A", realm = "R" },
        [7] = { name = "A", realm = "R" },
        ["Player-2-0A"] = { name = "A" },
        ["Player-3-0A"] = { name = 5, realm = "R" },
        ["Player-4-0A"] = "text",
        ["Player-5-0A"] = { name = "", realm = "" },
        ["Player-1-0A"] = { name = "A", realm = "R" },
        ["Player-6-0A"] = { name = "A", realm = "R" } } })",
                        {}, context);
    ASSERT_TRUE(payload);
    std::vector<std::string> guids;
    for (const auto& character : payload->characters)
        guids.push_back(character.guid);
    EXPECT_EQ(guids, (std::vector<std::string>{"Player-5-0A", "Player-1-0A"}));
}

TEST(ReadFishingFile, NextCatchIdDefaultsToTheListLengthPlusOne) {
    // The list holds three values, one of them the number 5, so the default is 3 + 1 = 4. A
    // fractional nextCatchID falls back to that default, while 7.0 is read as 7.
    const std::string three = "catches = { " + catch_with_id(1) + ", " + catch_with_id(2) + ", 5 }";
    EXPECT_EQ(only_character(three).nextCatchID, 4);
    EXPECT_EQ(only_character(three + ", nextCatchID = 7.5").nextCatchID, 4);
    EXPECT_EQ(only_character(three + ", nextCatchID = 7.0").nextCatchID, 7);
    EXPECT_EQ(only_character("").nextCatchID, 1);
}

TEST(CatchThreshold, UsesTheSiteValueUnlessTheIdsRestarted) {
    constexpr auto MIN = std::numeric_limits<std::int64_t>::min();
    constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t next_catch_id;
        std::optional<std::uint64_t> site;
        std::int64_t threshold;
    };
    // The threshold is the site's value unless nextCatchID - 1 lies below it, in which case the
    // ids have restarted and 0 makes everything new. For example, 11 against 10 keeps 10, while 10
    // against 10 gives 9 < 10 and so 0.
    const Case cases[] = {
        {11, 10, 10},
        {5, 10, 0},
        {10, 10, 0},
        {1, std::nullopt, 0},
        {0, std::nullopt, 0},
        {MAX, 10, 10},
        // MIN - 1 wraps to MAX, which is never below the site's value.
        {MIN, 10, 10},
        // The site's value above the signed range reads as negative.
        {1, std::numeric_limits<std::uint64_t>::max(), -1},
        {MIN + 1, std::uint64_t{1} << 63, MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(catch_threshold(c.next_catch_id, c.site), c.threshold)
            << c.next_catch_id << " " << c.site.value_or(0);
    }
}

TEST(ReadFishingFile, KeepsValidCatchesAboveTheSitesLastId) {
    std::string list;
    for (int id = 1; id <= 12; ++id)
        list += catch_with_id(id) + ",";
    const std::string fields = "nextCatchID = 13, catches = {" + list + "}";
    // nextCatchID 13 gives 12, which is not below the site's 10, so only ids 11 and 12 pass. In
    // the next check the site's entry belongs to another key, so all twelve are new.
    EXPECT_EQ(catch_ids(only_character(fields, {{"Player-1-0A", 10}})), (std::vector<std::int64_t>{11, 12}));
    EXPECT_EQ(catch_ids(only_character(fields, {{"Player-1-0B", 10}})).size(), 12U);
    // nextCatchID 5 gives 4, which is below the site's 10, so the ids count as restarted and all
    // twelve are sent.
    EXPECT_EQ(
        catch_ids(only_character("nextCatchID = 5, catches = {" + list + "}", {{"Player-1-0A", 10}})).size(),
        12U);
}

TEST(ReadFishingFile, ReadsCatchesInListOrderAndSortsThemStably) {
    // The keys have gaps, so all eight values are listed and nextCatchID defaults to 9. id 0, a
    // missing mapID, a fractional time and a string are rejected, while time 12.0 counts as an
    // integer.
    auto character = only_character(R"(catches = {
        [1] = { id = 5, time = 1, itemID = 2, quantity = 1, mapID = 3 },
        [2] = { id = 3, time = 1, itemID = 2, quantity = 1, mapID = 3, subzone = "first" },
        [5] = { id = 3, time = 1, itemID = 2, quantity = 1, mapID = 3, subzone = "second" },
        [6] = { id = 4, time = 12.0, itemID = 2, quantity = 1, mapID = 3 },
        [7] = { id = 0, time = 1, itemID = 2, quantity = 1, mapID = 3 },
        [8] = { id = 9, time = 1, itemID = 2, quantity = 1 },
        [9] = { id = 9, time = 1.5, itemID = 2, quantity = 1, mapID = 3 },
        [10] = "not a table" })");
    // Valid catches are sorted by id, and the two id 3 catches keep their list order, first before
    // second.
    EXPECT_EQ(catch_ids(character), (std::vector<std::int64_t>{3, 3, 4, 5}));
    EXPECT_EQ(character.catches[0].subzone, "first");
    EXPECT_EQ(character.catches[1].subzone, "second");
    EXPECT_EQ(character.catches[2].time, 12);
    EXPECT_EQ(character.nextCatchID, 9);
}

TEST(ReadFishingFile, OptionalCatchFieldsAreReadByKind) {
    // Going by the expected JSON, y as a string and skill as 1.5 are dropped, and sourceID 4.0
    // becomes 4. x = 1 is written as 1.0, the empty subzone is kept, and the empty pool does not
    // appear.
    auto character = only_character(R"(catches = { { id = 1, time = 1, itemID = 2, quantity = 1, mapID = 3,
        pool = "", subzone = "", x = 1, y = "0.5", zoneX = 0.25, sourceID = 4.0, skill = 1.5, hour = 23 } })");
    ASSERT_EQ(character.catches.size(), 1U);
    EXPECT_EQ(
        character.catches[0].to_json().dump(),
        R"({"hour":23,"id":1,"itemID":2,"mapID":3,"quantity":1,"sourceID":4,"subzone":"","time":1,"x":1.0,)"
        R"("zoneX":0.25})");
}

TEST(ReadFishingFile, ReadsIdentityGameAndCounts) {
    struct Case {
        std::string fields;
        std::string expected;  // the character's JSON without its fixed keys
    };
    const Case cases[] = {
        {R"(fullName = "Ana")", R"({})"},
        {R"(fullName = "ana")", R"({"fullName":"ana"})"},
        {"game = { interface = 11507 }", R"({"game":{"interface":11507,"project":null}})"},
        {R"(game = { version = "1.15", build = "5", interface = 11507.0, project = 2 })",
         R"({"game":{"build":"5","interface":11507,"project":2,"version":"1.15"}})"},
        {R"(game = { version = "1.15" })", R"({})"},
        {"region = 3, casts = 2.0, castsSince = 1.5", R"({"casts":2,"region":3})"},
        {R"(achievements = { [12] = 1, ["12"] = 3 }, quests = { a = 1.5, b = "x", c = 2 }, secrets = 4)",
         R"({"achievements":{"12":3},"quests":{"c":2}})"},
        {R"(gearCollected = { [true] = 1, [0.5] = 2, z = 1, a = 2 })",
         R"({"gearCollected":{"0.5":2,"a":2,"true":1,"z":1}})"},
        {"luresApplied = { total = 2.5 }", R"({})"},
        {R"(luresApplied = { total = 3, byLure = { [6529] = 2, x = "y" } })",
         R"({"luresApplied":{"byLure":{"6529":2},"total":3}})"},
    };
    // A character with no optional fields sets the baseline; each case reports only the keys that
    // differ from it.
    const auto defaults = only_character("").to_json();
    for (const auto& c : cases) {
        auto json = only_character(c.fields).to_json();
        auto changed = nlohmann::json::object();
        for (const auto& [key, value] : json.items()) {
            if (!defaults.contains(key) || defaults[key] != value) changed[key] = value;
        }
        EXPECT_EQ(changed.dump(), c.expected) << c.fields;
    }
    // Absent optional scalars serialize as null, while fullName and game are left out entirely;
    // count maps default to empty and luresApplied to a total of 0.
    EXPECT_EQ(defaults.dump(),
              R"({"achievements":{},"casts":null,"castsSince":null,"catches":[],"gearCollected":{},)"
              R"("guid":"Player-1-0A","luresApplied":{"byLure":{},"total":0},"name":"Ana","nextCatchID":1,)"
              R"("quests":{},"realm":"R","region":null,"secrets":{}})");
}

}  // namespace
}  // namespace brondal::sources::fishing
