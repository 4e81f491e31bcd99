/*
 * Checks the exact text of the overview records: every detected-file key in order, and nulls for
 * the per-character fields of an account-wide file. Also covers an overview that mixes an
 * account-wide file with a character file, and an empty overview that keeps all four keys.
 */
#include "app/records/overview_records.hpp"

#include <gtest/gtest.h>

#include "app/testing/found_files.hpp"
#include "app/testing/written_record.hpp"

namespace brondal::app {
namespace {

using testing::guild_file;
using testing::stats_file;
using testing::written;

TEST(OverviewRecords, DetectedFileWritesEveryKeyInOrder) {
    core::DetectedFile file;
    file.source = "stats";
    // Both path and coreFile are set, so both path conversions show in the text.
    file.path = "/g/_retail_/WTF/Account/A/Realm/Char/SavedVariables/Stats.lua";
    file.gameFolder = "_retail_";
    file.account = "A";
    file.realm = "Realm";
    file.character = "Char";
    file.modified = 1700000000;
    file.bytes = 12;
    file.coreFile = "/g/_retail_/WTF/Account/A/SavedVariables/Brondal.lua";
    EXPECT_EQ(
        serialize_detected_file(file).dump(),
        R"({"source":"stats","path":"/g/_retail_/WTF/Account/A/Realm/Char/SavedVariables/Stats.lua",)"
        R"("gameFolder":"_retail_","account":"A","realm":"Realm","character":"Char","modified":1700000000,)"
        R"("bytes":12,"coreFile":"/g/_retail_/WTF/Account/A/SavedVariables/Brondal.lua"})");

    // Clearing realm, character and modified gives the account-wide shape: the keys stay, with
    // null values.
    file.realm.reset();
    file.character.reset();
    file.modified.reset();
    const auto account_wide = serialize_detected_file(file);
    EXPECT_TRUE(account_wide.at("realm").is_null());
    EXPECT_TRUE(account_wide.at("character").is_null());
    EXPECT_TRUE(account_wide.at("modified").is_null());
}

TEST(OverviewRecords, OverviewWithAccountWideAndCharacterFiles) {
    const Overview overview{"https://brondal.gg",
                            true,
                            {"/extra/one", "C:\\Games\\WoW"},
                            {{guild_file(), std::nullopt}, {stats_file(), 1700000100}}};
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

TEST(OverviewRecords, EmptyOverviewKeepsEveryKey) {
    // Empty vectors write [] and no key is dropped.
    EXPECT_EQ(written(serialize_overview(Overview{"https://x", false, {}, {}})),
              R"({"serverUrl":"https://x","autoUpload":false,"extraFolders":[],"files":[]})");
}

}  // namespace
}  // namespace brondal::app
