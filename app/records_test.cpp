/*
 * Tests the page records from app/records.hpp by writing them with write_compact_json. It covers
 * overviews with and without files, background and update info, and upload summaries and outcomes
 * from core. It also covers records whose only fault is a path that is not valid UTF-8, which must
 * make writing fail with one message.
 */
#include "app/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brondal::app {
namespace {

// A path whose bytes are not valid UTF-8; any record that carries it must fail to write.
const std::string NOT_UTF8 = "/games/\xff\xfe";

// An account-wide file: realm, character and modified time are absent and are written as null.
core::DetectedFile guild_file() {
    return {"guild",
            "/wow/_retail_/WTF/Account/ACC/SavedVariables/Brondal_Guild.lua",
            "_retail_",
            "ACC",
            std::nullopt,
            std::nullopt,
            std::nullopt,
            10,
            "/wow/_retail_/WTF/Account/ACC/SavedVariables/Brondal.lua"};
}

// A per-character file with realm, character and modification time all set.
core::DetectedFile stats_file() {
    return {"stats",
            "/wow/_retail_/WTF/Account/ACC/Ember Vale/Mira/SavedVariables/Brondal_Stats.lua",
            "_retail_",
            "ACC",
            "Ember Vale",
            "Mira",
            1700000000,
            2048,
            "/wow/_retail_/WTF/Account/ACC/SavedVariables/Brondal.lua"};
}

// Returns the compact text. On failure it records a test failure and returns an empty string, so
// the comparison that follows fails too and callers need no check of their own.
std::string written(const nlohmann::ordered_json& record) {
    auto text = write_compact_json(record);
    EXPECT_TRUE(text) << text.error();
    return text ? *text : "";
}

TEST(PageRecords, OverviewWithAccountWideAndCharacterFiles) {
    // Each file is paired with its last upload time; the first has none, so its lastUploaded is
    // null.
    const Overview overview{"https://brondal.gg",
                            true,
                            {"/extra/one", "C:\\Games\\WoW"},
                            {{guild_file(), std::nullopt}, {stats_file(), 1700000100}}};
    // The backslash in the Windows-style folder is escaped in the JSON text.
    EXPECT_EQ(
        written(serialize_overview(overview)),
        R"({"serverUrl":"https://brondal.gg","autoUpload":true,"extraFolders":["/extra/one","C:\\Games\\WoW"],)"
        R"("files":[)"
        R"({"source":"guild","path":"/wow/_retail_/WTF/Account/ACC/SavedVariables/Brondal_Guild.lua",)"
        R"("gameFolder":"_retail_","account":"ACC","realm":null,"character":null,"modified":null,)"
        R"("bytes":10,"coreFile":"/wow/_retail_/WTF/Account/ACC/SavedVariables/Brondal.lua",)"
        R"("lastUploaded":null},)"
        R"({"source":"stats",)"
        R"("path":"/wow/_retail_/WTF/Account/ACC/Ember Vale/Mira/SavedVariables/Brondal_Stats.lua",)"
        R"("gameFolder":"_retail_","account":"ACC","realm":"Ember Vale","character":"Mira",)"
        R"("modified":1700000000,"bytes":2048,)"
        R"("coreFile":"/wow/_retail_/WTF/Account/ACC/SavedVariables/Brondal.lua",)"
        R"("lastUploaded":1700000100}]})");
}

TEST(PageRecords, EmptyOverviewKeepsEveryKey) {
    EXPECT_EQ(written(serialize_overview(Overview{"https://x", false, {}, {}})),
              R"({"serverUrl":"https://x","autoUpload":false,"extraFolders":[],"files":[]})");
}

// trayName is the same in both cases; only the two flags follow the input.
TEST(PageRecords, BackgroundInfoAlwaysNamesTheTray) {
    EXPECT_EQ(written(serialize_background_info({false, true})),
              R"({"closesToTray":false,"trayName":"tray","startAtLogin":true})");
    EXPECT_EQ(written(serialize_background_info({true, false})),
              R"({"closesToTray":true,"trayName":"tray","startAtLogin":false})");
}

TEST(PageRecords, UpdateInfoWritesNotesAsTextOrNull) {
    EXPECT_EQ(written(serialize_update_info({"1.2.0", "Fixes \"sync\"\nand more"})),
              R"({"version":"1.2.0","notes":"Fixes \"sync\"\nand more"})");
    EXPECT_EQ(written(serialize_update_info({"1.2.0", std::nullopt})), R"({"version":"1.2.0","notes":null})");
}

// Expects the same text as the summary test in upload_records_test, reached through
// core::serialize_upload_summary.
TEST(PageRecords, UploadSummaryMapsInByteOrder) {
    core::UploadStatus status;
    status.id = "u1";
    status.status = "processed";
    status.url = "https://brondal.gg/api/uploads/u1";
    status.characters_count = 2;
    status.rejections = {{"stale", 1}, {"duplicate", 3}};
    status.extra = {{"zeta", 1}, {"gapsCount", 0}};
    core::UploadSummary summary{{"/a.lua"}, {status}, 2, {"Stats"}, {{"session", 4}, {"path segment", 9}},
                                {}};
    EXPECT_EQ(
        written(core::serialize_upload_summary(summary)),
        R"({"paths":["/a.lua"],"statuses":[{"id":"u1","status":"processed",)"
        R"("url":"https://brondal.gg/api/uploads/u1","charactersCount":2,)"
        R"("rejections":{"duplicate":3,"stale":1},"conflicts":[],"error":null,"gapsCount":0,"zeta":1}],)"
        R"("sentCharacters":2,"sentSources":["Stats"],"sent":{"path segment":9,"session":4},"warnings":[]})");
}

TEST(PageRecords, OutcomeWritesTheMissingHalfAsNull) {
    core::UploadOutcome failed{{"/a.lua"}, std::nullopt, "These characters are already uploading."};
    EXPECT_EQ(written(core::serialize_upload_outcome(failed)),
              R"({"paths":["/a.lua"],"result":null,"error":"These characters are already uploading."})");
}

// Each record hides the bad path in a different place: one file among good ones, an extra folder,
// a core file, a preview file and an outcome's paths. Serializing them succeeds, and only writing
// fails.
TEST(PageRecords, PathThatIsNotUtf8FailsTheWholeRecord) {
    core::DetectedFile bad_path = stats_file();
    bad_path.path = NOT_UTF8;
    core::DetectedFile bad_core = guild_file();
    bad_core.coreFile = NOT_UTF8;
    core::PreviewResult preview;
    preview.files.push_back({NOT_UTF8, "stats", {}, std::nullopt});
    const std::vector<nlohmann::ordered_json> records = {
        serialize_overview(
            {"https://x", false, {}, {{stats_file(), std::nullopt}, {bad_path, std::nullopt}}}),
        serialize_overview({"https://x", false, {NOT_UTF8}, {}}),
        serialize_overview_file({bad_core, 5}),
        core::serialize_preview_result(preview),
        core::serialize_upload_outcome({{NOT_UTF8}, std::nullopt, "refused"}),
    };
    for (const auto& record : records) {
        const auto text = write_compact_json(record);
        // ASSERT rather than EXPECT, because reading error() needs a failed result.
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
    }
}

}  // namespace
}  // namespace brondal::app
