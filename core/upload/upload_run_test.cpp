/*
 * Runs uploads against a fake site and a fake game tree, checking the full path from scanned files
 * to the summary. It covers ordering by source and account, exclusions and warnings, polling of
 * pending uploads, and how each failure ends a run. It also covers keychain states and sign-out,
 * the recording of upload times by `upload_selected`, and broken connections. `UploadWorld` gives
 * each test its own site, state and record of sleeps, and the failure table builds a fresh world
 * for each case.
 */
#include "core/upload/upload_run.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "common/testing/error_of.hpp"
#include "core/testing/fake_source.hpp"
#include "core/testing/recording_shell.hpp"
#include "core/testing/stats_site.hpp"
#include "core/testing/test_state.hpp"
#include "core/upload/upload_command.hpp"
#include "tests/cutting_site.hpp"
#include "tests/fake_site.hpp"

namespace brondal::core {
namespace {

using namespace std::chrono_literals;

// A well-formed identifier. Adding one more digit, as one test does, makes it invalid.
const std::string INSTALL_ID = "0123456789abcdef0123456789abcdef";

// Each `new` count is what the fake source reads as new data. A count of 0 makes that character up
// to date, so its file sends nothing.
std::string chars(std::initializer_list<std::pair<const char*, int>> list) {
    std::string text = "Chars = {";
    for (const auto& [guid, fresh] : list)
        text += " { guid = \"" + std::string(guid) + "\", new = " + std::to_string(fresh) + " },";
    return text + " }\n";
}

std::string status_json(const std::string& id, const std::string& status, const std::string& url) {
    return R"({"id":")" + id + R"(","status":")" + status + R"(","url":")" + url + R"("})";
}

// The upload tests' site and a game tree with the fake sources; the site also takes fishing uploads, and
// each post gets an id of its own.
class UploadWorld {
  public:
    // Fishing gets an empty sync state. Every post to either source takes the next id from one
    // shared counter, so posts are numbered u1, u2 and so on in the order they reach the site.
    UploadWorld() : test_state(testing::upload_sources(), settings_for(site)) {
        testing::serve_stats_uploads(site, test_state);
        site.on("GET", "/api/fishing/sync-state", tests::json_response(200, R"({"characters":{}})"));
        for (std::string source : {"stats", "fishing"}) {
            site.on("POST", "/api/" + source + "/uploads", [this](const tests::RecordedRequest&) {
                return tests::json_response(200,
                                            status_json("u" + std::to_string(++posts), "processed", "x"));
            });
        }
    }

    static Settings settings_for(const tests::FakeSite& site) {
        Settings settings = testing::settings_for_site(site);
        // Exclusions are stored as `source:guid`, so they apply per source. Stats skips 0D, but 0B
        // is still sent for stats, because only fishing excludes it.
        settings.excludedCharacters = {"stats:Player-1-0000000D", "fishing:Player-1-0000000B"};
        return settings;
    }

    AppState& state() { return test_state.state(); }

    std::filesystem::path stats_file(std::string_view account, std::string_view character,
                                     const std::string& text) {
        return test_state.write_character_file(account, "Realm", character, "Brondal_Stats.lua", text);
    }

    UploadRunOptions options() {
        UploadRunOptions quick;
        // Sleeps are recorded instead of waited, so tests can check exactly how many pauses a run
        // took and of what length.
        quick.sleep = [this](std::chrono::milliseconds delay) { slept.push_back(delay); };
        return quick;
    }

    // Scans the game tree afresh on each call, so files written after the world was built are
    // included.
    Expected<UploadSummary, std::string> run() {
        return upload_run(state(), scan_folders(state()), options());
    }

    tests::FakeSite site;
    testing::TestState test_state;
    std::atomic<int> posts{0};
    std::vector<std::chrono::milliseconds> slept;
};

class UploadRun : public ::testing::Test, public UploadWorld {};

// Fishing is posted before stats because of id order. Beta is up to date, Delta's only character
// is excluded, and Gamma and Omega end up as warnings, so only fishing and alpha are sent.
TEST_F(UploadRun, SendsEachSourceInIdOrderAndSummarisesWhatWasSent) {
    auto fishing =
        test_state.write_account_file("ACC1", "Brondal_Fishing.lua", chars({{"Player-1-0000000A", 3}}));
    test_state.write_account_file("ACC1", "Brondal.lua",
                                  "BrondalCoreDB = { installID = \"" + INSTALL_ID + "\" }");
    auto alpha = stats_file("ACC1", "Alpha", chars({{"Player-1-0000000B", 2}}));
    stats_file("ACC1", "Beta", chars({{"Player-1-0000000C", 0}}));
    stats_file("ACC1", "Delta", chars({{"Player-1-0000000D", 4}}));
    stats_file("ACC1", "Gamma", "Reject = \"Brondal_Stats has no table.\"");
    stats_file("ACC1", "Omega", "this is { not lua");
    // An empty combat log in the flavor's Logs folder is enough for the payload to report one log.
    std::filesystem::create_directories(test_state.install() / "_retail_" / "Logs");
    std::ofstream(test_state.install() / "_retail_" / "Logs" / "WoWCombatLog-1.txt") << "";

    auto summary = run();
    ASSERT_TRUE(summary.has_value()) << summary.error();
    EXPECT_EQ(site.request_lines(),
              (std::vector<std::string>{"GET /api/fishing/sync-state", "POST /api/fishing/uploads",
                                        "GET /api/stats/sync-state", "POST /api/stats/uploads"}));
    EXPECT_EQ(summary->paths, (std::vector<std::filesystem::path>{fishing, alpha}));
    ASSERT_EQ(summary->statuses.size(), 2u);
    EXPECT_EQ(summary->statuses[0].id, "u1");
    EXPECT_EQ(summary->statuses[1].id, "u2");
    EXPECT_EQ(summary->sentCharacters, 2u);
    EXPECT_EQ(summary->sentSources, (std::vector<std::string>{"Fishing", "Stats"}));
    EXPECT_EQ(summary->sent, (std::map<std::string, std::uint64_t>{{"item", 5}, {"zero", 0}}));
    ASSERT_EQ(summary->warnings.size(), 2u);
    EXPECT_EQ(summary->warnings[0], "Stats: Gamma (Realm): Brondal_Stats has no table.");
    EXPECT_TRUE(summary->warnings[1].starts_with(
        "Stats: Omega (Realm): The file couldn't be read as SavedVariables ("))
        << summary->warnings[1];
    // Only Omega's failed parse sleeps, once between each of its read attempts.
    EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>(READ_ATTEMPTS - 1, READ_RETRY_DELAY));

    // Index 1 is the fishing post, which comes after the fishing sync state.
    auto post = site.requests()[1];
    EXPECT_EQ(post.header("Authorization"), "Bearer tok");
    EXPECT_EQ(post.header("Content-Type"), "application/json");
    EXPECT_EQ(post.header("Content-Encoding"), "gzip");
    EXPECT_EQ(
        post.body,
        R"({"app":"brondal-uploader","combatLogs":1,"gameFolder":"_retail_","guids":["Player-1-0000000A"],)"
        R"("installID":")" +
            INSTALL_ID + R"("})");
}

// ACC1's files sort before ACC2's. The fishing batch reports 0 characters, so it adds no title and
// no GUIDs. The stats GUIDs 0F, 10 and 0E are 3 distinct, but ACC2's batch reports 5, so 5 is
// counted.
TEST_F(UploadRun, GroupsByAccountAndCountsCharactersAcrossBatches) {
    // Two accounts: two groups, posted in core-file order, each with its own (missing) install identifier.
    auto second = stats_file("ACC2", "Alpha", chars({{"Player-1-0000000E", 1}}) + "ReportCharacters = 5");
    auto first = stats_file("ACC1", "Alpha", chars({{"Player-1-0000000F", 1}, {"Player-1-00000010", 1}}));
    auto zero = test_state.write_account_file("ACC1", "Brondal_Fishing.lua",
                                              chars({{"Player-1-0000000F", 1}}) + "ReportCharacters = 0");
    // 33 characters, so ACC2 gets a null install id.
    test_state.write_account_file("ACC2", "Brondal.lua",
                                  "BrondalCoreDB = { installID = \"" + INSTALL_ID + "A\" }");

    auto summary = run();
    ASSERT_TRUE(summary.has_value()) << summary.error();
    EXPECT_EQ(summary->paths, (std::vector<std::filesystem::path>{zero, first, second}));
    EXPECT_EQ(summary->sentSources, std::vector<std::string>{"Stats"})
        << "a batch of 0 characters adds no title";
    EXPECT_EQ(summary->sentCharacters, 5u) << "the largest batch outweighs the 3 distinct GUIDs";
    EXPECT_EQ(summary->sent.at("item"), 4u);
    auto requests = site.requests();
    // The five requests are the fishing sync state and post, then the stats sync state and one
    // post per account.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_NE(requests[3].body.find("Player-1-0000000F"), std::string::npos);
    EXPECT_NE(requests[4].body.find("\"installID\":null"), std::string::npos);
}

// An empty file is written first only to learn the core file's path, which is then replaced by a
// folder.
TEST_F(UploadRun, ACoreFileThatIsAFolderGivesNoInstallIdentifier) {
    stats_file("ACC1", "Alpha", chars({{"Player-1-0000000B", 2}}));
    const auto core_file = test_state.write_account_file("ACC1", "Brondal.lua", "");
    std::filesystem::remove(core_file);
    std::filesystem::create_directory(core_file);

    auto summary = run();
    ASSERT_TRUE(summary.has_value()) << summary.error();
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].body.find("\"installID\":null"), std::string::npos) << requests[1].body;
    EXPECT_TRUE(slept.empty());
}

// The site answers "pending" to the post and to every read. The run stops after exactly 30 reads,
// with 30 pauses, and keeps "pending" as the result instead of failing.
TEST_F(UploadRun, FollowsAPendingUploadForExactlyThePollLimit) {
    stats_file("ACC1", "Alpha", chars({{"Player-1-0000000B", 2}}));
    std::string status_url = site.url() + "/api/uploads/u9";
    site.on("POST", "/api/stats/uploads",
            tests::json_response(200, status_json("u9", "pending", status_url)));
    site.on("GET", "/api/uploads/u9", tests::json_response(200, status_json("u9", "pending", status_url)));

    auto summary = run();
    ASSERT_TRUE(summary.has_value()) << summary.error();
    auto lines = site.request_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "GET /api/uploads/u9"), PENDING_POLL_LIMIT);
    EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>(PENDING_POLL_LIMIT, PENDING_POLL_DELAY));
    ASSERT_EQ(summary->statuses.size(), 1u);
    EXPECT_EQ(summary->statuses[0].status, "pending");
    EXPECT_EQ(site.requests().back().header("Authorization"), "Bearer tok");

    // This time the second read answers "failed", which ends the polling early. The post still
    // answers "pending" from the handler set above.
    site.on_sequence("GET", "/api/uploads/u9",
                     {tests::json_response(200, status_json("u9", "pending", status_url)),
                      tests::json_response(200, status_json("u9", "failed", status_url))});
    size_t before = site.requests().size();
    summary = run();
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->statuses[0].status, "failed");
    EXPECT_EQ(site.requests().size() - before, 4u) << "sync state, post and two re-reads";
}

// Each case gets a fresh world with two stats files, so one change in the setup is the only
// difference from a successful run. Prefix matching allows for transport texts that vary.
TEST_F(UploadRun, EndsWithTheFirstFailureAndKeepsNothing) {
    struct Case {
        const char* name;
        std::function<void(UploadWorld&)> arrange;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"signed out", [](UploadWorld& t) { t.test_state.credentials.contents()->secrets.clear(); },
         "The uploader is signed out. Sign in again."},
        {"busy on the second payload",
         [](UploadWorld& t) {
             // The first post succeeds and the second gets 429; the run still ends with the busy
             // text and no summary.
             t.site.on_sequence("POST", "/api/stats/uploads",
                                {tests::json_response(200, status_json("u1", "processed", "x")),
                                 tests::json_response(429, "{}")});
         },
         "The site is busy. Try again in a minute."},
        {"sync state fails",
         [](UploadWorld& t) {
             t.site.on("GET", "/api/stats/sync-state", tests::json_response(500, R"({"message":"down"})"));
         },
         "The site returned an error (500): down"},
        {"pending status at no address",
         [](UploadWorld& t) {
             t.site.on("POST", "/api/stats/uploads",
                       tests::json_response(200, status_json("u1", "pending", "::nowhere")));
         },
         "Couldn't reach the site: "},
        {"build fails",
         [](UploadWorld& t) {
             t.stats_file("ACC1", "Beta", chars({{"Player-1-00000011", 1}}) + "BuildError = \"Too big.\"");
         },
         "Too big."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UploadWorld t;
        t.stats_file("ACC1", "Alpha", chars({{"Player-1-0000000B", 2}}));
        t.stats_file("ACC1", "Gamma", chars({{"Player-1-0000000C", 2}}));
        c.arrange(t);
        auto summary = t.run();
        ASSERT_FALSE(summary.has_value());
        EXPECT_TRUE(summary.error().starts_with(c.error)) << summary.error();
        // Only when signed out does the run end before the sync state is asked for.
        if (std::string(c.name) == "signed out") {
            EXPECT_TRUE(t.site.requests().empty());
        }
    }

    // An unknown source id ends the run with its own text before any request.
    DetectedFile unknown;
    unknown.source = "mystery";
    unknown.path = "/nowhere/x.lua";
    auto summary = upload_run(state(), {unknown}, options());
    EXPECT_EQ(error_of(summary), "This uploader doesn't know the `mystery` data.");
}

// The run reads the keychain before it sends anything: a keychain that can't tell ends it there with
// its own sentence, never "signed out", and the token it keeps works again once it answers.
TEST_F(UploadRun, AKeychainThatCannotTellEndsTheRunBeforeAnythingIsSentAndSaysWhy) {
    using Kind = platform::CredentialError::Kind;
    struct Case {
        platform::CredentialError failure;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{Kind::Locked, {}, 0}, "The keychain is locked. Unlock it to use your sign-in."},
        {{Kind::StoreUnavailable, "The name org.freedesktop.secrets was not provided by any .service files",
          0},
         "Couldn't reach the keychain: The name org.freedesktop.secrets was not provided by any .service "
         "files."},
        {{Kind::StoreFailure, "Timed out.", 0}, "The keychain couldn't read your sign-in: Timed out."},
    };
    stats_file("ACC1", "Alpha", chars({{"Player-1-0000000B", 2}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // A read failure of each kind ends the run with its own sentence, never the signed-out
        // text.
        test_state.credentials.contents()->read_failure = c.failure;
        EXPECT_EQ(error_of(run()), c.error);
    }
    EXPECT_TRUE(site.requests().empty());
    test_state.credentials.contents()->read_failure.reset();
    // After the failure is cleared, the same stored token is sent again.
    EXPECT_TRUE(run().has_value());
    EXPECT_EQ(site.requests().back().header("Authorization"), "Bearer tok");
}

// The user signs out while a run waits for the site, and the keychain is locked, so the token stays
// stored: the run sends nothing more with it, and neither does a later one.
TEST_F(UploadRun, ASignOutDuringTheRunStopsItSendingTheToken) {
    stats_file("ACC1", "Alpha", chars({{"Player-1-0000000B", 2}}));
    // The handler signs the user out while the keychain is locked, in the middle of the run, after
    // the sync state was asked for but before any post.
    site.on("GET", "/api/stats/sync-state", [this](const tests::RecordedRequest&) {
        test_state.credentials.contents()->failure =
            platform::CredentialError{platform::CredentialError::Kind::Locked, {}, 0};
        EXPECT_TRUE(!withdraw_sign_in(state()));
        return tests::json_response(200, "null");
    });
    EXPECT_EQ(error_of(run()), SIGNED_OUT_TEXT);
    ASSERT_EQ(site.requests().size(), 1u) << "the sync state alone";
    EXPECT_EQ(posts, 0);

    test_state.credentials.contents()->failure.reset();
    // The token is still in the keychain, yet a later run sends nothing and says it is signed out.
    ASSERT_EQ(load_sign_in(test_state.credentials, site.url()).value_or(std::nullopt), "tok");
    EXPECT_EQ(error_of(run()), SIGNED_OUT_TEXT);
    EXPECT_EQ(site.requests().size(), 1u);
}

TEST_F(UploadRun, NothingNewOrNoFilesPostsNothing) {
    // An empty file list contacts the site not at all and returns an empty summary.
    auto empty = upload_run(state(), {}, options());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(site.requests().empty());
    EXPECT_EQ(*empty, UploadSummary{});

    stats_file("ACC1", "Beta", chars({{"Player-1-0000000C", 0}}));
    stats_file("ACC1", "Delta", chars({{"Player-1-0000000D", 4}}));
    auto summary = run();
    ASSERT_TRUE(summary.has_value());
    // Files with nothing new still cost one sync-state read, but no post and no warning.
    EXPECT_EQ(site.request_lines(), std::vector<std::string>{"GET /api/stats/sync-state"});
    EXPECT_TRUE(summary->paths.empty());
    EXPECT_TRUE(summary->warnings.empty());
}

TEST_F(UploadRun, TheCommandRecordsUploadTimesOnlyWhenEveryStatusIsProcessed) {
    testing::RecordingShell shell;
    auto alpha = stats_file("ACC1", "Alpha", chars({{"Player-1-0000000B", 2}}));
    // A "processed" status records the upload time in memory and in the saved settings file.
    auto done = upload_selected(shell, state(), {alpha}, options());
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_TRUE(settings_snapshot(state()).lastUploaded.contains(PathKey(alpha)));
    EXPECT_TRUE(Settings::load(state().settings_path).lastUploaded.contains(PathKey(alpha)));
    EXPECT_EQ(shell.record()->tray_refreshes, 1);

    auto beta = stats_file("ACC1", "Beta", chars({{"Player-1-0000000C", 2}}));
    // A "failed" status still returns a summary, but records no time for beta.
    site.on("POST", "/api/stats/uploads", tests::json_response(200, status_json("u1", "failed", "x")));
    ASSERT_TRUE(upload_selected(shell, state(), {beta}, options()).has_value());
    EXPECT_FALSE(settings_snapshot(state()).lastUploaded.contains(PathKey(beta)));

    site.on("POST", "/api/stats/uploads", tests::json_response(429, "{}"));
    EXPECT_EQ(error_of(upload_selected(shell, state(), {beta}, options())),
              "The site is busy. Try again in a minute.");
    EXPECT_TRUE(state().uploading.lock()->empty()) << "the marks go after a failed run too";

    EXPECT_EQ(error_of(upload_selected(shell, state(), {beta, "/no/such/file.lua"}, options())),
              "A file is no longer there. Refresh the list.");
    // A mark inserted by hand stands in for another run. The refusal that follows leaves that mark
    // in place and adds none for alpha.
    state().uploading.lock()->insert(PathKey(beta));
    EXPECT_EQ(error_of(upload_selected(shell, state(), {alpha, beta}, options())),
              "These characters are already uploading.");
    EXPECT_EQ(*state().uploading.lock(), std::set<PathKey>{PathKey(beta)});
    // The five calls above each refresh once, whether they succeeded, failed, found a file missing
    // or were refused.
    EXPECT_EQ(shell.record()->tray_refreshes, 5) << "the tray is refreshed on every way out";
}

// The site breaks a connection at some moment of a run of three uploads that the site first calls pending:
// no upload reaches it twice, and a run that lost one ends with the text and records nothing.
TEST(UploadRunOnBrokenConnections, SendsEachUploadOnceAndRecordsNothingOfALostRun) {
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        int nth;
        tests::Cut cut;
        const char* error;  // before " for url (...)"; empty when the run goes through
        int posts;
        int status_reads;
    };
    // Three accounts make three groups, so three posts each answered "pending" and then one status
    // read each. A cut on the third post, for example, leaves 3 posts, 2 reads and the error. A
    // cut status read is counted again, making 4 reads for 3 posts, and the run still goes
    // through.
    const Case cases[] = {
        {"the first upload, closed before its answer", "POST", "/api/stats/uploads", 1,
         tests::Cut::BeforeAnswer, "error sending request", 1, 0},
        {"the third upload, closed before its answer", "POST", "/api/stats/uploads", 3,
         tests::Cut::BeforeAnswer, "error sending request", 3, 2},
        {"the first upload, closed in its body", "POST", "/api/stats/uploads", 1, tests::Cut::InRequestBody,
         "error sending request", 1, 0},
        {"the first upload, closed after the answer's head", "POST", "/api/stats/uploads", 1,
         tests::Cut::AfterHead, "request or response body error", 1, 0},
        {"the second upload, closed in the answer's body", "POST", "/api/stats/uploads", 2,
         tests::Cut::InAnswerBody, "request or response body error", 2, 1},
        {"the sync state's connection closed when idle", "GET", "/api/stats/sync-state", 1,
         tests::Cut::AfterAnswer, "", 3, 3},
        {"a status read, closed before its answer", "GET", "/api/uploads/u1", 1, tests::Cut::BeforeAnswer, "",
         3, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tests::CuttingSite site;
        Settings settings;
        settings.serverUrl = site.url();
        testing::TestState test_state(testing::upload_sources(), settings);
        (void)test_state.credentials.write(*sign_in_entry(site.url()), "tok");
        site.on("GET", "/api/stats/sync-state", 200, "null");
        site.on("POST", "/api/stats/uploads", 200,
                status_json("u1", "pending", site.url() + "/api/uploads/u1"));
        site.on("GET", "/api/uploads/u1", 200, status_json("u1", "processed", "x"));
        site.cut(c.method, c.path, c.nth, c.cut);
        std::vector<std::filesystem::path> files;
        for (const char* account : {"ACC1", "ACC2", "ACC3"}) {
            files.push_back(test_state.write_character_file(account, "Realm", "Alpha", "Brondal_Stats.lua",
                                                            chars({{"Player-1-0000000B", 2}})));
        }
        testing::RecordingShell shell;
        UploadRunOptions options;
        options.sleep = [](std::chrono::milliseconds) {};

        const auto run = upload_selected(shell, test_state.state(), files, options);
        EXPECT_EQ(site.count("POST", "/api/stats/uploads"), c.posts);
        EXPECT_EQ(site.count("GET", "/api/uploads/u1"), c.status_reads);
        const bool lost = !std::string_view(c.error).empty();
        EXPECT_EQ(run ? std::string() : run.error(),
                  lost ? "Couldn't reach the site: " + std::string(c.error) + " for url (" + site.url() +
                             "/api/stats/uploads)"
                       : "");
        // A lost run records nothing, neither in the saved file nor in memory. A run that goes
        // through records all three files.
        const std::size_t kept = lost ? 0 : files.size();
        EXPECT_EQ(Settings::load(test_state.state().settings_path).lastUploaded.size(), kept);
        EXPECT_EQ(settings_snapshot(test_state.state()).lastUploaded.size(), kept);
    }
}

}  // namespace
}  // namespace brondal::core
