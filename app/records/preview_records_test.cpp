/*
 * Checks the exact compact text of a character status and of a whole preview result, with every
 * nested key in its order.
 */
#include "app/records/preview_records.hpp"

#include <gtest/gtest.h>

namespace brondal::app {
namespace {

TEST(PreviewRecords, CharacterStatusWritesKeysInRecordOrder) {
    // The count initializer takes label, total and new in that order, so {"session", 3, 1} writes
    // total 3 and new 1.
    const sources::CharacterStatus status{"Player-1-a", "Zed", "Realm", "retail", true, {{"session", 3, 1}}};
    EXPECT_EQ(serialize_character_status(status).dump(),
              R"({"guid":"Player-1-a","name":"Zed","realm":"Realm","game":"retail","knownToSite":true,)"
              R"("counts":[{"label":"session","total":3,"new":1}]})");
}

TEST(PreviewRecords, PreviewKeysInTheirOrder) {
    sources::CharacterStatus status;
    status.guid = "Player-1-00000001";
    status.name = "Ann";
    status.realm = "Realm";
    status.game = "retail";
    status.counts.push_back({"catch", 3, 1});
    core::PreviewResult result;
    // One file has a character entry with included false, and the other has no characters but an
    // error, so error shows in both its null and its text form.
    result.files.push_back({"/wow/a.lua", "fishing", {{status, false}}, std::nullopt});
    result.files.push_back({"/wow/b.lua", "stats", {}, "Couldn't read the file: gone"});
    result.sources.push_back({"stats", "Stats"});
    // Set explicitly, so that the text shows false.
    result.comparedWithSite = false;

    EXPECT_EQ(
        serialize_preview_result(result).dump(),
        R"({"files":[{"path":"/wow/a.lua","source":"fishing","characters":[{"guid":"Player-1-00000001",)"
        R"("name":"Ann","realm":"Realm","game":"retail","knownToSite":false,"counts":[{"label":"catch",)"
        R"("total":3,"new":1}],"included":false}],"error":null},{"path":"/wow/b.lua","source":"stats",)"
        R"("characters":[],"error":"Couldn't read the file: gone"}],"sources":[{"id":"stats","title":"Stats"}],)"
        R"("comparedWithSite":false})");
}

}  // namespace
}  // namespace brondal::app
