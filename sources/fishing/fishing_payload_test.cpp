/*
 * Checks that the streamed payload text from FishingSource::build_uploads equals the text of the
 * whole FishingPayload serialized at once, with the same character and catch counts. It also
 * checks that compare gives the statuses that two whole-file reads give. The character data mixes
 * escapes, control bytes, member names embedded in strings, and both valid and invalid catches.
 */
#include "sources/fishing/fishing_payload.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "savedvars/parser.hpp"
#include "sources/fishing/fishing_source.hpp"
#include "sources/fishing/fishing_sync_state.hpp"
#include "sources/fishing/testing/whole_fishing_file.hpp"
#include "sources/payload_text.hpp"
#include "sources/testing/character_status_printer.hpp"

namespace brondal::sources::fishing {
namespace {

using testing::read_fishing_file;

// Each catch ends in a comma so that several can be concatenated straight into a Lua table.
std::string catch_fields(int id, const std::string& more = "") {
    return "{ id = " + std::to_string(id) + ", time = 1700000000, itemID = 6291, quantity = 1, mapID = 1429" +
           more + " },";
}

// Names and texts that a writer must escape, including the member names the payload is split around.
const std::string TRICKY_CHARACTERS = R"(
    ["Player-1-0A"] = { name = "\"catches\":[]", fullName = "Åsa\1\31\127\xff-Näsvik", realm = "\"characters\":[]",
      region = 3, casts = 9.0, castsSince = 1.5, nextCatchID = 9,
      game = { version = "1.15\n", build = "\t", interface = 11507.0, project = 2 },
      achievements = { ["\"catches\":[]"] = 1, catches = 2, [12] = 3, ["12"] = 4 },
      quests = { ["é"] = 1, ["\0"] = 2, a = "text" }, secrets = {}, gearCollected = { [true] = 1, [0.5] = 2 },
      luresApplied = { total = 2, byLure = { [6529] = 2, ["\"characters\":["] = 1 } },
      catches = {
        )" + catch_fields(4, R"(, pool = "", subzone = "", x = 1, y = 0.1, zoneX = -0.0, zoneY = 5e-324,
          facing = 1e308, bobberX = inf, bobberY = nan, sourceID = 4.0, skill = 1.5, hour = 23)") +
                                      catch_fields(
                                          2, R"(, pool = "School \"of\" Fish\n", subzone = "Lac Ürd")") +
                                      catch_fields(8, R"(, instanceID = -1, zoneMapID = 0, skillMod = -25)") +
                                      catch_fields(2, R"(, subzone = "second")") + R"(
        { id = 7, time = 1, itemID = 2, quantity = 1 }, { id = 0, time = 1, itemID = 2, quantity = 1, mapID = 3 },
        "not a catch",
      },
    },
    ["Player-1-0B"] = { name = "Bo", realm = "R", catches = {} },
    ["Player-1-0C"] = { name = "Cy", realm = "R", catches = { [3] = )" +
                                      catch_fields(3) + " [10] = " + catch_fields(1) + R"( } },
    ["Player-1-0D"] = { name = "Di", realm = "R", nextCatchID = 2, catches = { )" +
                                      catch_fields(1) + catch_fields(5) + R"( } },
    ["Player-1-0E"] = { name = "Ed", realm = "R", fullName = "Ed", game = { version = "1" } },
    ["Player-1-0F"] = { name = "Fi" },
    ["Player-1"] = { name = "No", realm = "R" },
)";

// The default is the Lua literal nil, which leaves addonVersion absent.
std::string fishing_file(const std::string& characters, const std::string& addon_version = "nil") {
    return "BrondalFishingDB = { schema = 6, addonVersion = " + addon_version + ", characters = {" +
           characters + "} }";
}

// What the whole document gives: every new catch read, then the payload written as one JSON value.
UploadBatch document_batch(const std::vector<savedvars::SavedVariables>& files, const SyncMap& sync,
                           const UploadContext& context) {
    UploadBatch batch;
    // The catch count is set to 0 up front, so the key exists even when no catch is sent.
    batch.counts["catch"] = 0;
    for (const auto& file : files) {
        FishingPayload payload = read_fishing_file(file, sync, context).value();
        // A file with no characters to send adds no payload at all, rather than an empty one.
        if (payload.characters.empty()) continue;
        batch.characters += payload.characters.size();
        for (const auto& character : payload.characters)
            batch.counts["catch"] += character.catches.size();
        batch.payloads.push_back(payload_text(payload.to_json()));
    }
    return batch;
}

std::vector<CharacterStatus> document_statuses(const savedvars::SavedVariables& file, const SyncMap& sync) {
    // Reading without a sync map gives every valid catch, and reading with it gives only the new
    // ones. Both reads keep the same characters in the same order, so index i pairs them.
    const auto all = read_fishing_file(file, {}, UploadContext{}).value().characters;
    const auto unsent = read_fishing_file(file, sync, UploadContext{}).value().characters;
    std::vector<CharacterStatus> statuses;
    for (std::size_t i = 0; i < all.size(); ++i) {
        statuses.push_back(CharacterStatus{
            .guid = all[i].guid,
            .name = all[i].fullName.value_or(all[i].name),
            .realm = all[i].realm,
            .game = std::string(game_flavor(all[i].game)),
            .knownToSite = sync.contains(all[i].guid),
            .counts = {{.label = "catch",
                        .total = all[i].catches.size(),
                        .new_count = unsent[i].catches.size()}},
        });
    }
    return statuses;
}

TEST(FishingPayloadText, WritesWhatTheWholeDocumentWrites) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        const char* sync_state;
        std::set<std::string> excluded;
    };
    // For example, Player-1-0A has nextCatchID 9 against the site's 2, so 8 is not below 2 and
    // catches above 2 go out: ids 4 and 8. The list's two id 2 catches are too old to send, and id
    // 7 lacks a mapID.
    const Case cases[] = {
        {"no site data", {fishing_file(TRICKY_CHARACTERS)}, "null", {}},
        {"site ids below, at, above and unknown",
         {fishing_file(TRICKY_CHARACTERS, R"("\"characters\":[]")")},
         R"({"characters": {"Player-1-0A": {"lastCatchID": 2}, "Player-1-0C": {"lastCatchID": 3},
             "Player-1-0D": {"lastCatchID": 4}, "Player-9-0A": {"lastCatchID": 1}}})",
         {}},
        {"excluded characters",
         {fishing_file(TRICKY_CHARACTERS, R"("2.0")")},
         R"({"characters": {"Player-1-0A": {"lastCatchID": 7}}})",
         {"Player-1-0B", "Player-1-0C", "Player-1-0F"}},
        {"files without characters to send",
         {fishing_file(""), fishing_file(TRICKY_CHARACTERS),
          fishing_file(R"(["Player-1-0A"] = { name = "A" })"),
          fishing_file(R"(["Player-1-0B"] = { name = "B", realm = "R" })")},
         "null",
         {"Player-1-0B"}},
    };
    for (const auto& c : cases) {
        std::vector<savedvars::SavedVariables> files;
        for (const auto& lua : c.files)
            files.push_back(savedvars::parse(lua).value());
        std::vector<const savedvars::SavedVariables*> pointers;
        for (const auto& file : files)
            pointers.push_back(&file);
        const auto sync_state = nlohmann::json::parse(c.sync_state);
        const SyncMap sync = read_fishing_sync_state(sync_state).value().characters;
        UploadContext context;
        context.installID = "0123456789abcdef0123456789abcdef";
        // A folder name with bytes above ASCII checks that the context strings are escaped alike
        // in both texts.
        context.gameFolder = "_classic_\xc3\xa9ra_";
        context.excluded = c.excluded;

        // build_uploads takes the files as pointers, while the reference batch reads the same
        // parsed files directly.
        const auto batch = FishingSource().build_uploads(pointers, sync_state, context);
        ASSERT_TRUE(batch) << c.what << ": " << batch.error();
        const UploadBatch expected = document_batch(files, sync, context);
        EXPECT_EQ(batch->payloads, expected.payloads) << c.what;
        EXPECT_EQ(batch->characters, expected.characters) << c.what;
        EXPECT_EQ(batch->counts, expected.counts) << c.what;

        // Statuses are compared for the first file only.
        const auto statuses = FishingSource().compare(files[0], sync_state);
        ASSERT_TRUE(statuses) << c.what << ": " << statuses.error();
        EXPECT_EQ(*statuses, document_statuses(files[0], sync)) << c.what;
    }
}

}  // namespace
}  // namespace brondal::sources::fishing
