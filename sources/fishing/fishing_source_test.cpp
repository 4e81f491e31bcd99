/*
 * Tests FishingSource through its Source interface on parsed Lua text. The cases cover
 * registration constants, comparison against a site sync state, the exact payload text built for
 * upload, which error comes first, and the game flavor table. ACCOUNT holds three characters, and
 * SYNC_STATE gives the first two a lastCatchID of 1 on the site.
 */
#include "sources/fishing/fishing_source.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "savedvars/parser.hpp"
#include "sources/registry.hpp"
#include "sources/testing/character_status_printer.hpp"

namespace brondal::sources::fishing {
namespace {

savedvars::SavedVariables parsed(const std::string& lua) {
    return savedvars::parse(lua).value();
}

// Ana's catches are listed with ids 1, 3, 2. Against lastCatchID 1 the new ones are 2 and 3, and
// the expected payload lists them as 2 then 3. Cy has neither catches nor a sync entry.
const std::string ACCOUNT = R"(
BrondalFishingDB = {
  schema = 6,
  addonVersion = "3.2.1",
  characters = {
    ["Player-1-0A"] = {
      name = "Ana", fullName = "Ana-Stormwind", realm = "Stormwind", region = 3, casts = 40, nextCatchID = 4,
      game = { version = "1.15.4", build = "57000", interface = 11504, project = 2 },
      catches = {
        { id = 1, time = 1700000000, itemID = 6291, quantity = 1, mapID = 1429 },
        { id = 3, time = 1700000120, itemID = 6291, quantity = 1, mapID = 1429, pool = "School of Fish",
          x = 0.5, y = 0.25, facing = 1.5, skill = 75, hour = 6 },
        { id = 2, time = 1700000060, itemID = 6303, quantity = 2, mapID = 1429, subzone = "Crystal Lake" },
      },
      achievements = { [126] = 1 },
      luresApplied = { total = 2, byLure = { [6529] = 2 } },
    },
    ["Player-1-0B"] = { name = "Bo", realm = "Stormwind", nextCatchID = 2,
                        catches = { { id = 1, time = 1, itemID = 6291, quantity = 1, mapID = 1429 } } },
    ["Player-1-0C"] = { name = "Cy", realm = "Stormwind" },
  },
}
)";

const auto SYNC_STATE = nlohmann::json::parse(
    R"({"characters": {"Player-1-0A": {"lastCatchID": 1}, "Player-1-0B": {"lastCatchID": 1}}})");

// Builds a minimal file root. Schema 5, the default, reads without error in these tests, while
// schema 3 is refused as an old data version.
std::string fishing_file(const std::string& characters, int schema = 5) {
    return "BrondalFishingDB = { schema = " + std::to_string(schema) + ", characters = {" + characters +
           "} }";
}

TEST(FishingSource, IsRegisteredWithItsConstants) {
    const auto sources = all_sources();
    const Source* fishing = find_source(sources, "fishing");
    ASSERT_NE(fishing, nullptr);
    EXPECT_EQ(fishing->title(), "Fishing");
    EXPECT_EQ(fishing->file_name(), "Brondal_Fishing.lua");
    EXPECT_TRUE(fishing->account_wide());
    EXPECT_EQ(fishing->sync_state_path(), "/fishing/sync-state");
    EXPECT_EQ(fishing->uploads_path(), "/fishing/uploads");
}

// Ana has 3 catches, 2 of them new (ids 2 and 3 above 1), and project 2 makes her "classic_era".
// Bo has 1 catch and none new, and without a game table he is "other". Cy is unknown to the site
// and counts 0 of 0.
TEST(FishingSource, ComparesCatchesWithTheSitesLastId) {
    auto file = parsed(ACCOUNT);
    auto statuses = FishingSource().compare(file, SYNC_STATE);
    ASSERT_TRUE(statuses) << statuses.error();
    EXPECT_EQ(*statuses,
              (std::vector<CharacterStatus>{
                  {"Player-1-0A", "Ana-Stormwind", "Stormwind", "classic_era", true, {{"catch", 3, 2}}},
                  {"Player-1-0B", "Bo", "Stormwind", "other", true, {{"catch", 1, 0}}},
                  {"Player-1-0C", "Cy", "Stormwind", "other", false, {{"catch", 0, 0}}},
              }));
    EXPECT_TRUE((*statuses)[1].is_up_to_date());
}

// The empty file has no characters and yields no payload, and Cy is excluded. That leaves 2
// characters and 2 new catches, all from Ana, in a single payload. The expected text lists object
// keys in byte order, and Bo still appears with an empty catches list.
TEST(FishingSource, BuildsOnePayloadPerFileWithoutExcludedCharacters) {
    auto file = parsed(ACCOUNT);
    auto empty = parsed(fishing_file(""));
    const savedvars::SavedVariables* files[] = {&empty, &file};
    UploadContext context;
    context.gameFolder = "_classic_era_";
    // Set here but absent from the expected payload text.
    context.timezone = "Europe/Berlin";
    context.excluded = {"Player-1-0C"};
    auto batch = FishingSource().build_uploads(files, SYNC_STATE, context);
    ASSERT_TRUE(batch) << batch.error();
    EXPECT_EQ(batch->characters, 2U);
    EXPECT_EQ(batch->counts, (std::map<std::string, std::uint64_t>{{"catch", 2}}));
    ASSERT_EQ(batch->payloads.size(), 1U);
    EXPECT_EQ(
        batch->payloads[0],
        R"({"addon":{"schema":6,"version":"3.2.1"},"characters":[{"achievements":{"126":1},"casts":40,)"
        R"("castsSince":null,"catches":[)"
        R"({"id":2,"itemID":6303,"mapID":1429,"quantity":2,"subzone":"Crystal Lake","time":1700000060},)"
        R"({"facing":1.5,"hour":6,"id":3,"itemID":6291,"mapID":1429,"pool":"School of Fish","quantity":1,)"
        R"("skill":75,"time":1700000120,"x":0.5,"y":0.25}],"fullName":"Ana-Stormwind",)"
        R"("game":{"build":"57000","interface":11504,"project":2,"version":"1.15.4"},"gearCollected":{},)"
        R"("guid":"Player-1-0A","luresApplied":{"byLure":{"6529":2},"total":2},"name":"Ana","nextCatchID":4,)"
        R"("quests":{},"realm":"Stormwind","region":3,"secrets":{}},)"
        R"({"achievements":{},"casts":null,"castsSince":null,"catches":[],"gearCollected":{},)"
        R"("guid":"Player-1-0B","luresApplied":{"byLure":{},"total":0},"name":"Bo","nextCatchID":2,)"
        R"("quests":{},"realm":"Stormwind","region":null,"secrets":{}}],)"
        R"("client":{"app":"brondal-uploader","appVersion":"0.1.0"},"gameFolder":"_classic_era_",)"
        R"("installID":null,"payloadVersion":1})");
}

// Here the site claims lastCatchID 3 while the file's nextCatchID is also 3. The test expects both
// catches to count as new in that case, just as with a null state.
TEST(FishingSource, EverythingIsNewWithoutSiteDataOrAfterARestart) {
    const std::string character = R"(["Player-1-0A"] = { name = "A", realm = "R", nextCatchID = 3, catches = {
        { id = 1, time = 1, itemID = 2, quantity = 1, mapID = 3 }, { id = 2, time = 1, itemID = 2, quantity = 1,
        mapID = 3 } } })";
    auto file = parsed(fishing_file(character));
    const char* states[] = {"null", R"({"characters": {"Player-1-0A": {"lastCatchID": 3}}})"};
    for (const char* state : states) {
        auto statuses = FishingSource().compare(file, nlohmann::json::parse(state));
        ASSERT_TRUE(statuses) << statuses.error();
        ASSERT_EQ(statuses->size(), 1U);
        EXPECT_EQ((*statuses)[0].counts[0].total, 2U) << state;
        EXPECT_EQ((*statuses)[0].counts[0].new_count, 2U) << state;
    }
}

TEST(FishingSource, NothingNewStillSendsTheCharacters) {
    auto file = parsed(fishing_file(R"(["Player-1-0A"] = { name = "A", realm = "R" })"));
    const savedvars::SavedVariables* files[] = {&file};
    // nullptr converts to a JSON null sync state, which reads as an empty state.
    auto batch = FishingSource().build_uploads(files, nullptr, UploadContext{});
    ASSERT_TRUE(batch) << batch.error();
    EXPECT_EQ(batch->payloads.size(), 1U);
    EXPECT_EQ(batch->characters, 1U);
    EXPECT_EQ(batch->counts, (std::map<std::string, std::uint64_t>{{"catch", 0}}));
}

// The second file fails on its schema after the first file read fine, and the build returns that
// file's sentence. compare on the same file gives the identical sentence.
TEST(FishingSource, AFailingFileFailsTheWholeBuild) {
    auto first = parsed(fishing_file(R"(["Player-1-0A"] = { name = "A", realm = "R" })"));
    auto old = parsed(fishing_file("", 3));
    auto third = parsed(fishing_file(""));
    const savedvars::SavedVariables* files[] = {&first, &old, &third};
    auto batch = FishingSource().build_uploads(files, nullptr, UploadContext{});
    ASSERT_FALSE(batch);
    EXPECT_EQ(batch.error(),
              "this file uses data version 3; log in to the game with the current Brondal Fishing addon once "
              "to update it");
    auto statuses = FishingSource().compare(old, nullptr);
    ASSERT_FALSE(statuses);
    EXPECT_EQ(statuses.error(), batch.error());
}

// The file is also unreadable (schema 3), so matching the sync-state sentence shows that the state
// is read first.
TEST(FishingSource, SyncStateErrorComesFirst) {
    auto old = parsed(fishing_file("", 3));
    const savedvars::SavedVariables* files[] = {&old};
    const auto state = nlohmann::json::parse(R"({"characters": {"Player-1-0A": {"lastCatchID": -1}}})");
    const std::string expected =
        "The site's sync state couldn't be read (invalid value: integer `-1`, expected u64). Update the "
        "uploader.";
    auto statuses = FishingSource().compare(old, state);
    ASSERT_FALSE(statuses);
    EXPECT_EQ(statuses.error(), expected);
    auto batch = FishingSource().build_uploads(files, state, UploadContext{});
    ASSERT_FALSE(batch);
    EXPECT_EQ(batch.error(), expected);
}

TEST(GameFlavor, FollowsInterfaceAndProject) {
    struct Case {
        std::optional<GameVersion> game;
        std::string_view flavor;
    };
    const auto game = [](std::int64_t interface, std::optional<std::int64_t> project) {
        return GameVersion{
            .version = std::nullopt, .build = std::nullopt, .interface = interface, .project = project};
    };
    const Case cases[] = {
        {std::nullopt, "other"},
        {game(16001, 2), "forever"},
        {game(11507, 18), "forever"},
        {game(50000, 2), "classic_era"},
        {game(11000, std::nullopt), "classic_era"},
        {game(11999, std::nullopt), "classic_era"},
        {game(12000, std::nullopt), "other"},
        {game(10999, std::nullopt), "other"},
        {game(11507, 5), "other"},
    };
    // A missing game or project prints as -1 in the failure message.
    for (const auto& c : cases) {
        EXPECT_EQ(game_flavor(c.game), c.flavor)
            << (c.game ? c.game->interface : -1) << " " << (c.game ? c.game->project.value_or(-1) : -1);
    }
}

}  // namespace
}  // namespace brondal::sources::fishing
