/*
 * Checks the JSON form of a DetectedFile, first with every field set and then as an account-wide
 * file without a time.
 */
#include "core/game/detected_file.hpp"

#include <gtest/gtest.h>

namespace brondal::core {
namespace {

TEST(SerializeDetectedFile, WritesEveryKeyInOrder) {
    DetectedFile file;
    file.source = "stats";
    file.path = "/g/_retail_/WTF/Account/A/Realm/Char/SavedVariables/Stats.lua";
    file.gameFolder = "_retail_";
    file.account = "A";
    file.realm = "Realm";
    file.character = "Char";
    file.modified = 1700000000;
    file.bytes = 12;
    file.coreFile = "/g/_retail_/WTF/Account/A/SavedVariables/Brondal.lua";
    // Compares the whole dump, so both the key order and the compact spelling are fixed.
    EXPECT_EQ(
        serialize_detected_file(file).dump(),
        R"({"source":"stats","path":"/g/_retail_/WTF/Account/A/Realm/Char/SavedVariables/Stats.lua",)"
        R"("gameFolder":"_retail_","account":"A","realm":"Realm","character":"Char","modified":1700000000,)"
        R"("bytes":12,"coreFile":"/g/_retail_/WTF/Account/A/SavedVariables/Brondal.lua"})");

    file.realm.reset();
    file.character.reset();
    file.modified.reset();
    // The cleared keys must still be present, since `at` throws for a missing key, and each must
    // hold null.
    const auto account_wide = serialize_detected_file(file);
    EXPECT_TRUE(account_wide.at("realm").is_null());
    EXPECT_TRUE(account_wide.at("character").is_null());
    EXPECT_TRUE(account_wide.at("modified").is_null());
}

}  // namespace
}  // namespace brondal::core
