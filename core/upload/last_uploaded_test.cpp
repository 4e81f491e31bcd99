// The upload times the settings keep: one entry per file however its path is spelled, the other files'
// times kept, and every time one that settings.json can hold.

#include "core/upload/last_uploaded.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "common/testing/path_key_printer.hpp"
#include "core/testing/test_state.hpp"

namespace brondal::core {
namespace {

namespace fs = std::filesystem;
using Times = std::map<PathKey, std::uint64_t>;

UploadSummary sent(std::vector<fs::path> paths) {
    UploadSummary summary;
    summary.paths = std::move(paths);
    return summary;
}

TEST(LastUploaded, StoresTheTimeOfEachSentFileBesideTheOthersAndSavesIt) {
    testing::TestState test;
    AppState& state = test.state();
    ASSERT_TRUE(update_settings(state, [](Settings& settings) {
        settings.lastUploaded = {{fs::path("/g/a.lua"), 7}, {fs::path("/g/other.lua"), 5}};
    }));

    // A run lists a file once per payload, and the page may spell a path another way.
    const auto recorded = record_last_uploaded(state, sent({"/g/a.lua", "/g/b.lua", "/g/./b.lua"}), 1000);
    ASSERT_TRUE(recorded) << recorded.error();
    const Times expected = {
        {fs::path("/g/a.lua"), 1000}, {fs::path("/g/b.lua"), 1000}, {fs::path("/g/other.lua"), 5}};
    EXPECT_EQ(recorded->lastUploaded, expected);
    EXPECT_EQ(settings_snapshot(state).lastUploaded, expected);
    EXPECT_EQ(Settings::load(state.settings_path).lastUploaded, expected);
}

// The settings hold no time before 1970, so a clock set before it must not wrap round to a time far in
// the future.
TEST(LastUploaded, StoresATimeBefore1970AsItsStart) {
    constexpr auto MIN = std::numeric_limits<std::int64_t>::min();
    constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t time;
        std::uint64_t stored;
    } cases[] = {{-1, 0}, {MIN, 0}, {0, 0}, {1, 1}, {MAX, static_cast<std::uint64_t>(MAX)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        testing::TestState test;
        const auto recorded = record_last_uploaded(test.state(), sent({"/g/a.lua"}), c.time);
        ASSERT_TRUE(recorded) << recorded.error();
        EXPECT_EQ(Settings::load(test.state().settings_path).lastUploaded,
                  (Times{{fs::path("/g/a.lua"), c.stored}}));
    }
}

}  // namespace
}  // namespace brondal::core
