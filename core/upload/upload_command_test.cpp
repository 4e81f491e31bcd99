// The `upload` command as the page calls it, on the core's upload flow: finding the files again, the
// guard against a second upload of a file, and what is recorded afterwards.

#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "common/testing/error_of.hpp"
#include "common/testing/path_key_printer.hpp"
#include "core/testing/fake_source.hpp"
#include "core/testing/recording_shell.hpp"
#include "core/testing/stats_site.hpp"
#include "core/testing/test_state.hpp"
#include "core/upload/upload_command.hpp"
#include "tests/fake_site.hpp"

namespace brondal::core {
namespace {

namespace fs = std::filesystem;

// A save file with one character whose `new` count is 2, so the run always finds something to send
// for it.
std::string character_file(std::string_view guid) {
    return "Chars = { { guid = \"" + std::string(guid) + "\", new = 2 } }\n";
}

class UploadCommandTest : public ::testing::Test {
  protected:
    // The site answers the stats sync state and uploads before any file exists. Alpha and Beta sit
    // under the same account and realm, so an upload of both makes one account group.
    UploadCommandTest() : test_state(testing::upload_sources(), testing::settings_for_site(site)) {
        testing::serve_stats_uploads(site, test_state);
        alpha = test_state.write_character_file("ACC1", "Realm", "Alpha", "Brondal_Stats.lua",
                                                character_file("Player-1-0A"));
        beta = test_state.write_character_file("ACC1", "Realm", "Beta", "Brondal_Stats.lua",
                                               character_file("Player-1-0B"));
    }

    AppState& state() { return test_state.state(); }
    // The sleeper is a no-op so read retries and pending polls finish at once. Every call goes
    // through the same shell, so `tray_refreshes` adds up over all calls in a test.
    Expected<UploadSummary, std::string> upload(const std::vector<fs::path>& paths) {
        UploadRunOptions options;
        options.sleep = [](std::chrono::milliseconds) {};
        return upload_selected(shell, state(), paths, options);
    }
    // Counts only the upload posts, leaving out the sync-state reads, so a refused or empty
    // request shows as 0.
    std::size_t posts() const {
        std::size_t count = 0;
        for (const auto& line : site.request_lines())
            count += line == "POST /api/stats/uploads" ? 1 : 0;
        return count;
    }

    tests::FakeSite site;
    testing::TestState test_state;
    testing::RecordingShell shell;
    fs::path alpha;
    fs::path beta;
};

// A directory in place of `settings.json.tmp` makes the settings save fail after the post went
// through. The error text replaces the summary, but the upload time stays in memory, the marks are
// still freed and the tray is refreshed once.
TEST_F(UploadCommandTest, AnUnwritableSettingsFileReplacesTheSummaryButKeepsTheTimesInMemory) {
    fs::create_directories(state().settings_path.parent_path() / "settings.json.tmp");
    EXPECT_EQ(error_of(upload({alpha})), "Couldn't save settings: Is a directory");
    EXPECT_EQ(posts(), 1u) << "the site has the data all the same";
    EXPECT_TRUE(settings_snapshot(state()).lastUploaded.contains(PathKey(alpha)));
    EXPECT_TRUE(state().uploading.lock()->empty());
    EXPECT_EQ(shell.record()->tray_refreshes, 1);
}

// Two spellings of alpha, one with a doubled slash and one with `.`, each resolve to alpha and are
// both handed on. The summary lists alpha twice rather than once. A path that differs only in the
// letter case of a folder is not found again.
TEST_F(UploadCommandTest, ResolvesEqualPathsAndHandsDuplicatesToTheRun) {
    const fs::path doubled = alpha.parent_path().string() + "//" + alpha.filename().string();
    const fs::path dotted = alpha.parent_path() / "." / alpha.filename();
    auto summary = upload({doubled, dotted});
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->paths, (std::vector<fs::path>{alpha, alpha}));
    EXPECT_TRUE(state().uploading.lock()->empty());

    const fs::path other_case =
        test_state.account_folder("ACC1") / "Realm" / "alpha" / "SavedVariables" / "Brondal_Stats.lua";
    EXPECT_EQ(error_of(upload({other_case})), "A file is no longer there. Refresh the list.");
}

// With no paths nothing is posted, yet the settings file removed beforehand exists again
// afterwards.
TEST_F(UploadCommandTest, AnEmptyRequestWritesTheSettingsAgain) {
    fs::remove(state().settings_path);
    auto summary = upload({});
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_TRUE(summary->statuses.empty());
    EXPECT_TRUE(fs::exists(state().settings_path));
    EXPECT_EQ(posts(), 0u);
}

// The latches hold the first upload inside its post. That way the second request overlaps it for
// certain, instead of racing it.
TEST_F(UploadCommandTest, ASecondUploadOfAFileIsRefusedWhileTheFirstRuns) {
    std::latch first_posting(1);
    std::latch release(1);
    site.on("POST", "/api/stats/uploads", [&](const tests::RecordedRequest&) {
        first_posting.count_down();
        release.wait();
        return tests::json_response(200, R"({"id":"u1","status":"processed","url":"x"})");
    });
    auto first = std::async(std::launch::async, [&] { return upload({alpha}); });
    first_posting.wait();

    // Beta is free but alpha is marked, so the whole request is refused and beta gets no mark
    // either.
    EXPECT_EQ(error_of(upload({beta, alpha})), "These characters are already uploading.");
    EXPECT_EQ(*state().uploading.lock(), std::set<PathKey>{PathKey(alpha)}) << "beta is not marked either";
    release.count_down();
    ASSERT_TRUE(first.get());

    site.on("POST", "/api/stats/uploads",
            tests::json_response(200, R"({"id":"u2","status":"processed","url":"x"})"));
    // Once the first run has ended, the same pair goes through. There are three tray refreshes:
    // the first run, the refusal and this run.
    EXPECT_TRUE(upload({beta, alpha}));
    EXPECT_EQ(shell.record()->tray_refreshes, 3);
}

}  // namespace
}  // namespace brondal::core
