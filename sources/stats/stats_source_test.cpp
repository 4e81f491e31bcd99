/*
 * Tests StatsSource on Lua text parsed by savedvars::parse: compare's statuses, the exact payload
 * text of build_uploads, batch counts and exclusion, and which error wins when both the file and
 * the sync state are bad. stats_lua writes one character file, and Files keeps the parsed files
 * alive together with the pointer list that the source takes.
 */
#include "sources/stats/stats_source.hpp"

#include <gtest/gtest.h>

#include "common/testing/error_of.hpp"
#include "savedvars/parser.hpp"
#include "sources/payload_text.hpp"
#include "sources/stats/stats_payload.hpp"
#include "sources/testing/character_status_printer.hpp"

namespace brondal::sources {
namespace {

using nlohmann::json;

// Every file has two segments with t1 5 and 9, a buffed table and an unknown extra key, so that
// the payload tests can show buffed dropped and extra kept.
std::string stats_lua(std::string_view guid, std::string_view sessions = "{}",
                      std::string_view schema = "2") {
    return "BrondalStatsCharDB = { schema = " + std::string(schema) + ", character = { guid = \"" +
           std::string(guid) + "\", firstName = \"Zed\", realm = \"R\", game = \"retail\" }, sessions = " +
           std::string(sessions) +
           ", segments = { { t1 = 5 }, { t1 = 9 } }, buffed = { 1 }, extra = \"kept\" }";
}

struct Files {
    explicit Files(const std::vector<std::string>& texts) {
        for (const auto& text : texts)
            parsed.push_back(savedvars::parse(text).value());
        // Pointers are taken only after all parsing, because push_back into parsed can reallocate
        // and move earlier files.
        for (const auto& file : parsed)
            pointers.push_back(&file);
    }
    std::vector<savedvars::SavedVariables> parsed;
    std::vector<const savedvars::SavedVariables*> pointers;
};

TEST(StatsSource, ComparesOneCharacterWithTheSite) {
    const StatsSource source;
    const Files files({stats_lua("Player-1-A", "{ { startTime = 10 }, { startTime = 20 } }")});
    // Site threshold 10: the session at 10 is held and the one at 20 is new, giving 2 total and 1
    // new; lastSegmentEnd is null, so both segments are new.
    const auto statuses = source.compare(*files.pointers[0],
                                         json::parse(R"({"characters": {"Player-1-A": {"lastSessionStart": 10,
                                                          "lastSegmentEnd": null}}})"));
    ASSERT_TRUE(statuses.has_value()) << statuses.error();
    ASSERT_EQ(statuses->size(), 1u);
    EXPECT_EQ(statuses->front(),
              (CharacterStatus{
                  "Player-1-A", "Zed", "R", "retail", true, {{"session", 2, 1}, {"path segment", 2, 2}}}));
    // A null sync state is an empty state, so the character isn't known to the site.
    EXPECT_FALSE(source.compare(*files.pointers[0], json()).value().front().knownToSite);
}

TEST(StatsSource, CompareReportsTheFileBeforeTheSyncState) {
    const StatsSource source;
    // The first file has schema 1 and the second is valid; both are compared against a state that
    // lacks `characters`.
    const Files files({stats_lua("Player-1-A", "{}", "1"), stats_lua("Player-1-A")});
    EXPECT_EQ(
        error_of(source.compare(*files.pointers[0], json::object())),
        "this file uses data version 1; log in to the game with the current Brondal Stats addon once to "
        "update it");
    EXPECT_EQ(error_of(source.compare(*files.pointers[1], json::object())),
              "The site's sync state couldn't be read (missing field `characters`). Update the uploader.");
}

TEST(StatsSource, PayloadText) {
    const StatsSource source;
    const Files files({stats_lua("Player-1-A",
                                 "{ { startTime = 500 }, { startTime = 1000, endTime = 2000, "
                                 "combatLog = true } }")});
    UploadContext context;
    context.timezone = "Europe/Berlin";
    context.gameFolder = "_retail_";
    context.installID = "0123456789abcdef0123456789abcdef";
    // The array form [500, 5] sets lastSessionStart 500 and lastSegmentEnd 5, so the session at
    // 500 and the segment with t1 5 are left out, and one of each remains.
    const auto batch = source.build_uploads(
        files.pointers, json::parse(R"({"characters": {"Player-1-A": [500, 5]}})"), context);
    ASSERT_TRUE(batch.has_value()) << batch.error();
    ASSERT_EQ(batch->payloads.size(), 1u);
    // Keys come out in sorted order, buffed is gone, extra is kept, and the context fills
    // gameFolder, installID and timezone.
    EXPECT_EQ(
        batch->payloads[0],
        R"({"characters":[{"character":{"firstName":"Zed","game":"retail","guid":"Player-1-A","realm":"R"},)"
        R"("extra":"kept","schema":2,"segments":[{"t1":9}],)"
        R"("sessions":[{"combatLog":true,"endTime":2000,"startTime":1000}]}],)"
        R"("client":{"app":"brondal-uploader","appVersion":"0.1.0"},"gameFolder":"_retail_",)"
        R"("installID":"0123456789abcdef0123456789abcdef","payloadVersion":1,"timezone":"Europe/Berlin"})");
    EXPECT_EQ(batch->characters, 1u);
    EXPECT_EQ(batch->counts, (std::map<std::string, std::uint64_t>{{"path segment", 1}, {"session", 1}}));

    // Without an install identifier the key is left out; the other two become null.
    const auto bare = source.build_uploads(files.pointers, json(), UploadContext{});
    const auto payload = json::parse(bare.value().payloads.at(0));
    EXPECT_FALSE(payload.contains("installID"));
    EXPECT_TRUE(payload.at("timezone").is_null());
    EXPECT_TRUE(payload.at("gameFolder").is_null());
    // A null sync state has no thresholds, so both sessions are sent.
    EXPECT_EQ(payload.at("characters").at(0).at("sessions").size(), 2u);
}

TEST(StatsSource, BatchCountsAndFailures) {
    const StatsSource source;
    const Files two({stats_lua("Player-1-A", "{ { startTime = 1 } }"), stats_lua("Player-2-B")});
    // Player-1-A's only session starts at 1 and all segments end at or before 9, and Player-2-B
    // has no sessions, so nothing is new, yet both characters are still sent.
    const auto site = json::parse(R"({"characters": {"Player-1-A": [1, 9], "Player-2-B": [null, 9]}})");
    auto batch = source.build_uploads(two.pointers, site, UploadContext{});
    ASSERT_EQ(batch.value().payloads.size(), 1u);
    const auto payload = json::parse(batch->payloads[0]);
    EXPECT_EQ(payload.at("characters").size(), 2u);
    // A character with nothing new still carries an empty sessions array.
    EXPECT_EQ(payload.at("characters").at(0).at("sessions"), json::array());
    EXPECT_EQ(batch->characters, 2u);
    EXPECT_EQ(batch->counts, (std::map<std::string, std::uint64_t>{{"path segment", 0}, {"session", 0}}));

    UploadContext all_excluded;
    all_excluded.excluded = {"Player-1-A", "Player-2-B"};
    batch = source.build_uploads(two.pointers, site, all_excluded);
    // With every character excluded no payload is made, and the counts still hold both keys at
    // zero.
    EXPECT_TRUE(batch.value().payloads.empty());
    EXPECT_EQ(batch->characters, 0u);
    EXPECT_EQ(batch->counts, (std::map<std::string, std::uint64_t>{{"path segment", 0}, {"session", 0}}));

    const Files three(
        {stats_lua("Player-1-A"), stats_lua("Player-2-B", "{}", "1"), stats_lua("Player-3-C", "{}", "7")});
    EXPECT_EQ(
        error_of(source.build_uploads(three.pointers, json(), UploadContext{})),
        "this file uses data version 1; log in to the game with the current Brondal Stats addon once to "
        "update it");
    // An unreadable sync state is reported even though two of the files are bad.
    EXPECT_EQ(error_of(source.build_uploads(three.pointers, json::array(), UploadContext{})),
              "The site's sync state couldn't be read (invalid length 0, expected struct SyncState with 1 "
              "element). Update the uploader.");
}

}  // namespace
}  // namespace brondal::sources
