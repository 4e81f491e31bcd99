/*
 * Runs preview against a fake site and a test state that holds fake sources' account files. The
 * fixture points the settings at the site. sign_in stores a token, write places a file named after
 * its source, and run records each pause the reader asks for instead of sleeping. Each status's
 * realm holds the text of the sync state its file was compared with, which is how the tests see
 * what each file met.
 */
#include "core/upload/preview.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/sign_in/stored_sign_in.hpp"
#include "core/testing/test_state.hpp"
#include "tests/fake_site.hpp"

namespace brondal::core {
namespace {

using brondal::tests::json_response;

// A fake source's file holding the characters with these GUIDs.
std::string characters(std::initializer_list<std::string_view> guids) {
    std::string text = "Chars = {";
    for (const auto guid : guids)
        text += " { guid = \"" + std::string(guid) + "\" },";
    return text + " }\n";
}

class PreviewTest : public ::testing::Test {
  protected:
    PreviewTest() {
        EXPECT_TRUE(
            update_settings(test.state(), [&](Settings& settings) { settings.serverUrl = site.url(); }));
    }

    void sign_in() { ASSERT_TRUE(test.credentials.write(*sign_in_entry(site.url()), "tok")); }
    std::filesystem::path write(std::string_view account, std::string_view source, std::string_view text) {
        return test.write_account_file(account, "Fake_" + std::string(source) + ".lua", text);
    }
    Expected<PreviewResult, std::string> run() {
        // Collected pauses make a retried read cost no time and let a test count its retries.
        return preview(test.state(), [this](std::chrono::milliseconds delay) { pauses.push_back(delay); });
    }

    brondal::tests::FakeSite site;
    testing::TestState test;
    std::vector<std::chrono::milliseconds> pauses;
};

// Three files of two sources make only two requests, fishing before stats because source ids are
// sorted. Both stats files are compared with the single stats answer.
TEST_F(PreviewTest, AsksForEachFoundSourceOnceInIdOrderAndComparesAgainstItsAnswer) {
    sign_in();
    const auto stats_a = write("A", "stats", characters({"G1", "G2"}));
    const auto fishing_a = write("A", "fishing", characters({"F1"}));
    const auto stats_b = write("B", "stats", characters({"G3"}));
    site.on("GET", "/api/stats/sync-state", json_response(200, R"({"characters":{}})"));
    site.on("GET", "/api/fishing/sync-state", json_response(200, "null"));

    auto result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(site.request_lines(),
              (std::vector<std::string>{"GET /api/fishing/sync-state", "GET /api/stats/sync-state"}));
    EXPECT_TRUE(result->comparedWithSite);

    ASSERT_EQ(result->files.size(), 3u);
    // Files come back in the order the folder scan found them, independent of the request order.
    EXPECT_EQ(result->files[0].path, fishing_a);
    EXPECT_EQ(result->files[1].path, stats_a);
    EXPECT_EQ(result->files[2].path, stats_b);
    EXPECT_EQ(result->files[0].source, "fishing");
    EXPECT_EQ(result->files[0].characters.at(0).status.realm, "null");
    ASSERT_EQ(result->files[1].characters.size(), 2u);
    EXPECT_EQ(result->files[1].characters[0].status.guid, "G1");
    EXPECT_EQ(result->files[1].characters[1].status.guid, "G2");
    EXPECT_EQ(result->files[1].characters[1].status.realm, R"({"characters":{}})");
    EXPECT_EQ(result->files[2].characters.at(0).status.realm, R"({"characters":{}})");
    for (const auto& file : result->files)
        EXPECT_FALSE(file.error);

    // All three sources of the state are listed, including guild, which has no file here.
    ASSERT_EQ(result->sources.size(), 3u);
    EXPECT_EQ(result->sources[0].id, "stats");
    EXPECT_EQ(result->sources[1].id, "guild");
    EXPECT_EQ(result->sources[1].title, "Guild");
    EXPECT_EQ(result->sources[2].id, "fishing");
}

// Without a stored token every fetch fails without reaching the site, so both files are compared
// against null and the result counts as not compared.
TEST_F(PreviewTest, SignedOutComparesEverythingAgainstNothingWithoutAsking) {
    write("A", "stats", characters({"G1"}));
    write("A", "guild", characters({"G1"}));
    auto result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(site.requests().empty());
    EXPECT_FALSE(result->comparedWithSite);
    ASSERT_EQ(result->files.size(), 2u);
    for (const auto& file : result->files)
        EXPECT_EQ(file.characters.at(0).status.realm, "null");
}

// The token is stored, but the keychain can't give it, or the user has signed out though the keychain
// kept it: the files are still listed, compared with nothing, and the site is never asked.
TEST_F(PreviewTest, AKeychainThatCannotGiveTheTokenOrASignOutOnlyLeavesItNotCompared) {
    sign_in();
    write("A", "stats", characters({"G1"}));
    site.on("GET", "/api/stats/sync-state", json_response(200, R"({"characters":{}})"));
    // A Locked failure makes the keychain refuse to give the stored token.
    const auto locked = platform::CredentialError{platform::CredentialError::Kind::Locked, {}, 0};
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"locked", [&] { test.credentials.contents()->failure = locked; }},
        {"signed out, the token kept",
         [&] {
             EXPECT_FALSE(withdraw_sign_in(test.state()));
             // After the sign-out, the keychain failure is cleared, so only the sign-out keeps the
             // token out of use.
             test.credentials.contents()->failure.reset();
         }},
    };
    // Both cases run on one fixture, one after the other, with the same file and the same route.
    for (const auto& [name, arrange] : cases) {
        SCOPED_TRACE(name);
        arrange();
        auto result = run();
        ASSERT_TRUE(result) << result.error();
        EXPECT_FALSE(result->comparedWithSite);
        ASSERT_EQ(result->files.size(), 1u);
        EXPECT_EQ(result->files[0].characters.at(0).status.realm, "null");
        EXPECT_FALSE(result->files[0].error);
    }
    // Neither case reached the site, though a route was ready for it.
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(PreviewTest, FailedRequestOnlyMarksTheResultAsNotCompared) {
    sign_in();
    write("A", "stats", characters({"G1"}));
    write("A", "guild", characters({"G1"}));
    write("A", "fishing", characters({"G1"}));
    // Fishing answers, guild fails with 500, and stats answers with an empty body. All three are
    // still asked, but only fishing's answer is used; the other two files are compared against
    // null.
    site.on("GET", "/api/fishing/sync-state", json_response(200, R"({"characters":{"G1":{}}})"));
    site.on("GET", "/api/guild/sync-state", json_response(500, R"({"message":"down"})"));
    site.on("GET", "/api/stats/sync-state", json_response(200, ""));

    auto result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(site.request_lines(),
              (std::vector<std::string>{"GET /api/fishing/sync-state", "GET /api/guild/sync-state",
                                        "GET /api/stats/sync-state"}));
    // One failed source is enough to mark the whole result as not compared, while each file still
    // gets its characters.
    EXPECT_FALSE(result->comparedWithSite);
    ASSERT_EQ(result->files.size(), 3u);
    EXPECT_EQ(result->files[0].characters.at(0).status.realm, R"({"characters":{"G1":{}}})");
    EXPECT_EQ(result->files[1].characters.at(0).status.realm, "null");
    EXPECT_EQ(result->files[2].characters.at(0).status.realm, "null");
    for (const auto& file : result->files)
        EXPECT_FALSE(file.error);
}

TEST_F(PreviewTest, FileProblemsStayWithTheirFile) {
    sign_in();
    site.on("GET", "/api/stats/sync-state", json_response(200, "null"));
    // An unclosed table can't be parsed. The reader retries it, pausing between attempts, so
    // READ_ATTEMPTS - 1 pauses are recorded.
    const auto unparsable = write("A", "stats", "G1 = {\n");
    // A Reject string turns into the file's error text as it stands.
    const auto outdated = write("B", "stats", "Reject = \"Update the addon.\"\n");
    const auto good = write("C", "stats", characters({"G1"}));

    auto result = run();
    ASSERT_TRUE(result) << result.error();
    // File problems don't touch the site comparison: the one stats request succeeded.
    EXPECT_TRUE(result->comparedWithSite);
    ASSERT_EQ(result->files.size(), 3u);

    EXPECT_EQ(result->files[0].path, unparsable);
    ASSERT_TRUE(result->files[0].error);
    EXPECT_TRUE(result->files[0].error->starts_with("The file couldn't be read as SavedVariables ("))
        << *result->files[0].error;
    EXPECT_TRUE(result->files[0].characters.empty());
    EXPECT_EQ(pauses.size(), static_cast<std::size_t>(READ_ATTEMPTS - 1));

    EXPECT_EQ(result->files[1].path, outdated);
    EXPECT_EQ(result->files[1].error, "Update the addon.");
    EXPECT_TRUE(result->files[1].characters.empty());

    EXPECT_EQ(result->files[2].path, good);
    EXPECT_FALSE(result->files[2].error);
    EXPECT_EQ(result->files[2].characters.size(), 1u);
}

// With no files there are no source ids, so nothing is asked and comparedWithSite keeps its
// default of true.
TEST_F(PreviewTest, NoFilesMeansNoRequests) {
    sign_in();
    auto result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->files.empty());
    EXPECT_TRUE(result->comparedWithSite);
    EXPECT_TRUE(site.requests().empty());
    // The source list doesn't depend on found files: all three appear.
    EXPECT_EQ(result->sources.size(), 3u);
}

// Only "stats:G2" matches a found file. "guild:G1" belongs to a source with no file here, and a
// bare "G1" has no source, so fishing G1 and stats G1 stay included.
TEST_F(PreviewTest, ExcludedCharactersAreMarkedPerSource) {
    write("A", "stats", characters({"G1", "G2"}));
    write("A", "fishing", characters({"G1"}));
    ASSERT_TRUE(update_settings(test.state(), [](Settings& settings) {
        settings.excludedCharacters = {"stats:G2", "guild:G1", "G1"};
    }));
    auto result = run();
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->files.size(), 2u);
    EXPECT_TRUE(result->files[0].characters.at(0).included);   // fishing G1
    EXPECT_TRUE(result->files[1].characters.at(0).included);   // stats G1
    EXPECT_FALSE(result->files[1].characters.at(1).included);  // stats G2
}

}  // namespace
}  // namespace brondal::core
