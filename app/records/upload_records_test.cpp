/*
 * Tests the upload serializers through their written text. A status read from sparse JSON gets
 * defaults for absent keys. Unknown keys come after the named ones in byte order and keep their
 * number kinds. A summary's maps come out sorted, an empty summary keeps every key, and a failed
 * outcome writes null for its result.
 */
#include "app/records/upload_records.hpp"

#include <gtest/gtest.h>

#include "app/testing/written_record.hpp"

namespace brondal::app {
namespace {

using testing::written;

TEST(UploadRecords, StatusWritesDefaultsForAbsentKeys) {
    // The input keys are shuffled and most are missing; the output still has every named key in
    // its fixed order.
    const auto status = core::read_upload_status(R"({"url": "u", "status": "pending", "id": "u1"})");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(serialize_upload_status(*status).dump(),
              R"({"id":"u1","status":"pending","url":"u","charactersCount":0,"rejections":{},"conflicts":[],)"
              R"("error":null})");
}

// Uppercase sorts before lowercase in byte order, so Zulu leads. The later of the two mid keys
// wins. 1e2 stays a floating value, 100.0. An integer too large for the integer kinds is written
// as a double, while big and neg keep their integer form.
TEST(UploadRecords, StatusWritesOtherKeysLastInByteOrderWithTheirNumberKinds) {
    const auto status = core::read_upload_status(R"({
        "zeta": {"b": [1, 2.5]}, "id": "u1", "Zulu": "upper first", "status": "processed",
        "conflicts": [{"reason": "owned", "name": "Hero", "guid": "Player-1-0A"}], "url": "u",
        "mid": 1, "rejections": {"b": 1, "a": 2}, "big": 18446744073709551615, "neg": -9223372036854775808,
        "exp": 1e2, "huge": 18446744073709551616, "mid": [true, null], "error": null})");
    // Prints the read error if the input is refused.
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(serialize_upload_status(*status).dump(),
              R"({"id":"u1","status":"processed","url":"u","charactersCount":0,"rejections":{"a":2,"b":1},)"
              R"("conflicts":[{"guid":"Player-1-0A","name":"Hero","reason":"owned"}],"error":null,)"
              R"("Zulu":"upper first","big":18446744073709551615,"exp":100.0,"huge":1.8446744073709552e+19,)"
              R"("mid":[true,null],"neg":-9223372036854775808,"zeta":{"b":[1,2.5]}})");
}

TEST(UploadRecords, SummaryMapsInByteOrder) {
    core::UploadStatus status;
    status.id = "u1";
    status.status = "processed";
    status.url = "https://brondal.gg/api/uploads/u1";
    status.characters_count = 2;
    status.rejections = {{"stale", 1}, {"duplicate", 3}};
    status.extra = {{"zeta", 1}, {"gapsCount", 0}};
    // The sent map's keys come out sorted, so path segment precedes session.
    core::UploadSummary summary{{"/a.lua"}, {status}, 2, {"Stats"}, {{"session", 4}, {"path segment", 9}},
                                {}};
    EXPECT_EQ(
        written(serialize_upload_summary(summary)),
        R"({"paths":["/a.lua"],"statuses":[{"id":"u1","status":"processed",)"
        R"("url":"https://brondal.gg/api/uploads/u1","charactersCount":2,)"
        R"("rejections":{"duplicate":3,"stale":1},"conflicts":[],"error":null,"gapsCount":0,"zeta":1}],)"
        R"("sentCharacters":2,"sentSources":["Stats"],"sent":{"path segment":9,"session":4},"warnings":[]})");
}

TEST(UploadRecords, EmptySummaryKeepsEveryKey) {
    EXPECT_EQ(written(serialize_upload_summary({})),
              R"({"paths":[],"statuses":[],"sentCharacters":0,"sentSources":[],"sent":{},"warnings":[]})");
}

TEST(UploadRecords, OutcomeWritesTheMissingHalfAsNull) {
    // Only the error half is set, so result is written as null.
    core::UploadOutcome failed{{"/a.lua"}, std::nullopt, "These characters are already uploading."};
    EXPECT_EQ(written(serialize_upload_outcome(failed)),
              R"({"paths":["/a.lua"],"result":null,"error":"These characters are already uploading."})");
}

}  // namespace
}  // namespace brondal::app
