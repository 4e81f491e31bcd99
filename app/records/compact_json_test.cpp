/*
 * Checks that one path that is not valid UTF-8, anywhere in a record and at any depth, makes
 * write_compact_json fail the whole record with INVALID_PATH_TEXT.
 */
#include "app/records/compact_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/records/overview_records.hpp"
#include "app/records/preview_records.hpp"
#include "app/records/upload_records.hpp"
#include "app/testing/found_files.hpp"

namespace brondal::app {
namespace {

using testing::guild_file;
using testing::stats_file;

// The bytes 0xff and 0xfe never occur in valid UTF-8, so no record holding this path can be
// written.
const std::string NOT_UTF8 = "/games/\xff\xfe";

TEST(CompactJson, PathThatIsNotUtf8FailsTheWholeRecord) {
    core::DetectedFile bad_path = stats_file();
    bad_path.path = NOT_UTF8;
    core::DetectedFile bad_core = guild_file();
    bad_core.coreFile = NOT_UTF8;
    core::PreviewResult preview;
    preview.files.push_back({NOT_UTF8, "stats", {}, std::nullopt});
    // Each record hides the bad path in a different place: one file among good ones, the extra
    // folders, coreFile, a preview file's path, and an upload outcome's path list.
    const std::vector<nlohmann::ordered_json> records = {
        serialize_overview(
            {"https://x", false, {}, {{stats_file(), std::nullopt}, {bad_path, std::nullopt}}}),
        serialize_overview({"https://x", false, {NOT_UTF8}, {}}),
        serialize_overview_file({bad_core, 5}),
        serialize_preview_result(preview),
        serialize_upload_outcome({{NOT_UTF8}, std::nullopt, "refused"}),
    };
    for (const auto& record : records) {
        const auto text = write_compact_json(record);
        // ASSERT stops the test before error() is read on a success.
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
    }
}

}  // namespace
}  // namespace brondal::app
