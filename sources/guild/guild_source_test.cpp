/*
 * Tests GuildSource and guild_payload against one account fixture and a matching sync state. The
 * tests cover the registration constants, the per-character comparison, the exact text of a built
 * upload, the boundary of the update-time test, empty and failing inputs, the order of errors and
 * how addonVersion is chosen.
 */
#include "sources/guild/guild_source.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "savedvars/parser.hpp"
#include "sources/guild/guild_document.hpp"
#include "sources/guild/guild_payload.hpp"
#include "sources/registry.hpp"
#include "sources/testing/character_status_printer.hpp"

namespace brondal::sources::guild {
namespace {

savedvars::SavedVariables parsed(const std::string& lua) {
    return savedvars::parse(lua).value();
}

// Builds a character table that passes every rule, with a fixed realm and game, so statuses differ
// only by guid, name and times.
std::string character(const std::string& guid, const std::string& first_name) {
    return R"(character = { firstName = ")" + first_name +
           R"(", realm = "Stormwind", game = "classic_era", guid = ")" + guid +
           R"(", class = "MAGE", race = "Human", faction = "Alliance" })";
}

// Three characters that fare differently against SYNC_STATE. Player-1-0B has a full document and
// max(150, 200) = 200 against the site's 199, so it is new. Player-1-0A equals the site's 100, so
// it is current. Player-1-0C has no site entry, so it is new and unknown. The keys are listed out
// of order to show that the result is sorted.
const std::string ACCOUNT = R"(
BrondalGuildDB = {
  schema = 1,
  addonVersion = "1.4.0",
  characters = {
    ["Player-1-0B"] = {
      updated = 150,
      guildUpdated = 200,
      character = { firstName = "Bran", fullName = "Bran-Stormwind", realm = "Stormwind", game = "classic_era",
                    guid = "Player-1-0B", class = "WARRIOR", race = "Dwarf", faction = "Alliance", level = 60,
                    season = 3 },
      professions = { [164] = { rank = 300, max = 300 } },
      recipes = { [164] = { [2661] = "Copper Chain Belt", [10] = "Rough Stone" } },
      categories = { [164] = { [2661] = "Armor>Belts", [10] = "Materials" } },
      categoryOrder = { [164] = { "Materials" } },
      guild = { name = "Tide", realm = "Stormwind", rank = "Member", rankIndex = 3, canEditInfo = false,
                roster = { members = { "Bran" }, t = 1700000000 } },
    },
    ["Player-1-0A"] = { updated = 100, )" +
                            character("Player-1-0A", "Ana") + R"( },
    ["Player-1-0C"] = { updated = 50, )" +
                            character("Player-1-0C", "Cid") + R"( },
  },
}
)";

const auto SYNC_STATE = nlohmann::json::parse(
    R"({"characters": {"Player-1-0A": {"updated": 100}, "Player-1-0B": {"updated": 199}}})");

TEST(GuildSource, IsRegisteredWithItsConstants) {
    const auto sources = all_sources();
    const Source* guild = find_source(sources, "guild");
    ASSERT_NE(guild, nullptr);
    EXPECT_EQ(guild->title(), "Guild");
    EXPECT_EQ(guild->file_name(), "Brondal_Guild.lua");
    EXPECT_TRUE(guild->account_wide());
    EXPECT_EQ(guild->sync_state_path(), "/guild/sync-state");
    EXPECT_EQ(guild->uploads_path(), "/guild/uploads");
}

TEST(GuildSource, ComparesEachCharacterWithTheSiteUpdateTime) {
    auto file = parsed(ACCOUNT);
    auto statuses = GuildSource().compare(file, SYNC_STATE);
    ASSERT_TRUE(statuses) << statuses.error();
    // Statuses come back in GUID order, and Bran's name is his fullName because it is a string.
    const auto status = [](const char* guid, const char* name, bool known, std::uint64_t new_count) {
        return CharacterStatus{guid,          name,  "Stormwind",
                               "classic_era", known, {{"profession update", 1, new_count}}};
    };
    EXPECT_EQ(*statuses, (std::vector<CharacterStatus>{status("Player-1-0A", "Ana", true, 0),
                                                       status("Player-1-0B", "Bran-Stormwind", true, 1),
                                                       status("Player-1-0C", "Cid", false, 1)}));
}

TEST(GuildSource, SendsChangedCharactersThatAreNotExcluded) {
    auto file = parsed(ACCOUNT);
    const savedvars::SavedVariables* files[] = {&file};
    // Player-1-0C is excluded and Player-1-0A is current, so only Player-1-0B is sent; the unset
    // installID becomes null.
    UploadContext context;
    context.timezone = "Europe/Berlin";
    context.gameFolder = "_classic_era_";
    context.excluded = {"Player-1-0C"};
    auto batch = GuildSource().build_uploads(files, SYNC_STATE, context);
    ASSERT_TRUE(batch) << batch.error();
    EXPECT_EQ(batch->characters, 1U);
    EXPECT_EQ(batch->counts, (std::map<std::string, std::uint64_t>{{"profession update", 1}}));
    ASSERT_EQ(batch->payloads.size(), 1U);
    // The expected text shows sorted object keys and numeric Lua keys turned into strings, so "10"
    // precedes "2661". The category order starts with the categoryOrder entry and is followed by
    // the remaining category. The missing guild code appears as null, and the roster hash is
    // computed with roster_member_hash rather than written as a literal digest.
    EXPECT_EQ(
        batch->payloads[0],
        R"({"addonVersion":"1.4.0","characters":[{)"
        R"("categories":{"164":{"order":["Materials","Armor>Belts"],)"
        R"("recipes":{"10":"Materials","2661":"Armor>Belts"}}},)"
        R"("character":{"class":"WARRIOR","faction":"Alliance","firstName":"Bran","fullName":"Bran-Stormwind",)"
        R"("game":"classic_era","guid":"Player-1-0B","level":60,"race":"Dwarf","realm":"Stormwind","season":3},)"
        R"("guild":{"canEditInfo":false,"code":null,"name":"Tide","rank":"Member","rankIndex":3,)"
        R"("realm":"Stormwind","roster":{"hashes":[")" +
            roster_member_hash("Bran") +
            R"("],"t":1700000000}},)"
            R"("professions":{"164":{"max":300,"rank":300}},)"
            R"("recipes":{"164":{"10":"Rough Stone","2661":"Copper Chain Belt"}},"updated":200}],)"
            R"("client":{"app":"brondal-uploader","appVersion":"0.1.0"},"gameFolder":"_classic_era_",)"
            R"("installID":null,"payloadVersion":1,"timezone":"Europe/Berlin"})");
}

TEST(GuildSource, SiteUpdateTimeDecidesWhatIsNew) {
    struct Case {
        const char* site_entry;  // null: no entry
        bool known;
        std::uint64_t new_count;
    };
    // An equal or later site time means current; an older, null or missing time means new. The
    // character stays known as long as its site entry exists, and with a null state it is unknown.
    const Case cases[] = {
        {R"({"updated": 100})", true, 0},
        {R"({"updated": 99})", true, 1},
        {R"({"updated": 101})", true, 0},
        {R"({"updated": null})", true, 1},
        {"{}", true, 1},
        {nullptr, false, 1},
    };
    auto file =
        parsed(R"(BrondalGuildDB = { schema = 1, characters = { ["Player-1-0A"] = { updated = 100, )" +
               character("Player-1-0A", "Ana") + " } } }");
    const savedvars::SavedVariables* files[] = {&file};
    for (const auto& c : cases) {
        auto state = c.site_entry ? nlohmann::json::parse(std::string(R"({"characters": {"Player-1-0A": )") +
                                                          c.site_entry + "}}")
                                  : nlohmann::json(nullptr);
        auto statuses = GuildSource().compare(file, state);
        ASSERT_TRUE(statuses) << statuses.error();
        ASSERT_EQ(statuses->size(), 1U);
        EXPECT_EQ((*statuses)[0].knownToSite, c.known) << state;
        EXPECT_EQ((*statuses)[0].counts[0].new_count, c.new_count) << state;
        // At most one payload is built, so for this single character the payload count matches
        // new_count.
        auto batch = GuildSource().build_uploads(files, state, UploadContext{});
        ASSERT_TRUE(batch) << batch.error();
        EXPECT_EQ(batch->payloads.size(), c.new_count) << state;
    }
}

// A null sync state is accepted, and the count label is reported even with nothing to send.
TEST(GuildSource, FileWithoutCharactersSendsNothing) {
    auto file = parsed("BrondalGuildDB = { schema = 1 }");
    const savedvars::SavedVariables* files[] = {&file};
    auto statuses = GuildSource().compare(file, nullptr);
    ASSERT_TRUE(statuses) << statuses.error();
    EXPECT_TRUE(statuses->empty());
    auto batch = GuildSource().build_uploads(files, nullptr, UploadContext{});
    ASSERT_TRUE(batch) << batch.error();
    EXPECT_TRUE(batch->payloads.empty());
    EXPECT_EQ(batch->characters, 0U);
    EXPECT_EQ(batch->counts, (std::map<std::string, std::uint64_t>{{"profession update", 0}}));
}

// The second file's old schema fails the build even though the first file is valid, and its error
// is returned unchanged.
TEST(GuildSource, AnyFailingFileFailsTheWholeBuild) {
    auto good = parsed(ACCOUNT);
    auto old = parsed("BrondalGuildDB = { schema = 0 }");
    const savedvars::SavedVariables* files[] = {&good, &old};
    auto batch = GuildSource().build_uploads(files, nullptr, UploadContext{});
    ASSERT_FALSE(batch);
    EXPECT_EQ(batch.error(),
              "this file uses data version 0; log in to the game with the current Brondal Guild addon once "
              "to update it");
}

// An empty object lacks characters, and that error wins over the file's schema error in both
// methods.
TEST(GuildSource, SyncStateErrorComesBeforeTheFile) {
    auto old = parsed("BrondalGuildDB = { schema = 0 }");
    const savedvars::SavedVariables* files[] = {&old};
    const std::string expected =
        "The site's guild sync state couldn't be read (missing field `characters`). Update the uploader.";
    auto statuses = GuildSource().compare(old, nlohmann::json::object());
    ASSERT_FALSE(statuses);
    EXPECT_EQ(statuses.error(), expected);
    auto batch = GuildSource().build_uploads(files, nlohmann::json::object(), UploadContext{});
    ASSERT_FALSE(batch);
    EXPECT_EQ(batch.error(), expected);
}

TEST(GuildPayload, TakesTheFirstTextAddonVersionAndNullsForMissingContext) {
    struct Case {
        std::string first;
        std::string second;
        const char* addon_version;
    };
    // In the first case the first file has no version, so the second file's version is taken. An
    // empty string still counts and stops the search. A numeric version and a file without the
    // root table give null. guild_payload does not check the schema.
    const Case cases[] = {
        {"BrondalGuildDB = { schema = 1 }", R"(BrondalGuildDB = { addonVersion = "2.0" })", R"("2.0")"},
        {R"(BrondalGuildDB = { addonVersion = "" })", R"(BrondalGuildDB = { addonVersion = "2.0" })",
         R"("")"},
        {"BrondalGuildDB = { addonVersion = 2 }", "Other = 1", "null"},
    };
    for (const auto& c : cases) {
        auto first = parsed(c.first);
        auto second = parsed(c.second);
        const savedvars::SavedVariables* files[] = {&first, &second};
        auto payload = guild_payload({nlohmann::json::object()}, UploadContext{}, files);
        EXPECT_EQ(payload.dump(),
                  std::string(R"({"addonVersion":)") + c.addon_version +
                      R"(,"characters":[{}],"client":{"app":"brondal-uploader","appVersion":"0.1.0"},)"
                      R"("gameFolder":null,"installID":null,"payloadVersion":1,"timezone":null})")
            << c.first;
    }
}

}  // namespace
}  // namespace brondal::sources::guild
