/*
 * Runs UpdateChecker against a local FakeSite, with a running version of 0.3.11. Each result is
 * flattened to a one-line string, so each table case compares a single text. The cases cover the
 * manifest's fields and version rule, the choice of this platform's package, the endpoint
 * variables, which endpoint's error wins, the size and stall limits, and the following of
 * redirects.
 */
#include "app/update/update_check.hpp"

#include <gtest/gtest.h>

#include "app/update/testing/redirect_chain.hpp"
#include "common/strict_json.hpp"
#include "tests/fake_site.hpp"

namespace brondal::app::update {
namespace {

using tests::FakeResponse;
using tests::FakeSite;

constexpr std::string_view PATH = "/uploader/latest.json";

// A bare response whose body and content type are given as they stand, for statuses and bodies
// that are not JSON. JSON answers are built with tests::json_response.
FakeResponse answer(int status, std::string body = {}, std::string content_type = "application/json") {
    FakeResponse response;
    response.status = status;
    response.body = std::move(body);
    response.content_type = std::move(content_type);
    return response;
}

// The public key text does not matter here, because the check never verifies a signature. The
// version 0.3.11 is the baseline for every newer-or-equal case and appears in the expected
// User-Agent.
UpdaterConfig config_for(std::vector<std::string> endpoints) {
    return {std::move(endpoints), "unused by the check", "0.3.11"};
}

// A failure of make comes back as the same Expected as a failed check. The limits default to
// CHECK_LIMITS and are narrowed only in the size and stall test.
Expected<std::optional<OfferedRelease>, std::string> check(const UpdaterConfig& config,
                                                           const core::HttpLimits& limits = CHECK_LIMITS) {
    auto checker = UpdateChecker::make(config, limits);
    if (!checker) return Unexpected(checker.error());
    return checker->check();
}

// Uses a new site and one endpoint for every call, so cases share no answers or recorded requests.
Expected<std::optional<OfferedRelease>, std::string> check_answer(FakeResponse answer) {
    FakeSite site;
    site.on("GET", std::string(PATH), std::move(answer));
    return check(config_for({site.url() + std::string(PATH)}));
}

// An outcome in one line: "none", "offered {version} {url} {signature} notes={notes}" or "error: {text}".
std::string outcome(const Expected<std::optional<OfferedRelease>, std::string>& result) {
    if (!result) return "error: " + result.error();
    // A check that succeeded without an offer.
    if (!*result) return "none";
    const OfferedRelease& release = **result;
    // Absent notes print as "null", so a missing field and an empty one can be told apart.
    return "offered " + release.version + " " + release.download_url + " " + release.signature +
           " notes=" + release.notes.value_or("null");
}

// With 0.3.11 running, equal and lower versions give none, and so does 0.3.11-beta.1, because a
// pre-release sorts below its release. 0.3.12-beta.1 is offered. 404 and 500 are skipped without
// being remembered, which leaves NO_VALID_RELEASE.
TEST(UpdateCheck, ReadsTheManifestAndTheVersionRule) {
    struct Case {
        const char* what;
        FakeResponse answer;
        std::string expected;
    };
    // The top-level package, spliced into bodies that have no platforms.
    const std::string top = R"("url": "https://dl.test/top", "signature": "sig-top")";
    const Case cases[] = {
        {"no content", answer(204), "none"},
        {"not found", answer(404, "missing"), "error: " + std::string(NO_VALID_RELEASE)},
        {"server error", answer(500), "error: " + std::string(NO_VALID_RELEASE)},
        {"equal version", tests::json_response(200, R"({"version": "0.3.11", )" + top + "}"), "none"},
        {"lower version", tests::json_response(200, R"({"version": "0.3.2", )" + top + "}"), "none"},
        {"v prefix", tests::json_response(200, R"({"version": "v0.4.0", "notes": "New", )" + top + "}"),
         "offered 0.4.0 https://dl.test/top sig-top notes=New"},
        {"newer pre-release", tests::json_response(200, R"({"version": "0.3.12-beta.1", )" + top + "}"),
         "offered 0.3.12-beta.1 https://dl.test/top sig-top notes=null"},
        {"pre-release of the running version",
         tests::json_response(200, R"({"version": "0.3.11-beta.1", )" + top + "}"), "none"},
        {"two numbers", tests::json_response(200, R"({"version": "0.4", )" + top + "}"),
         "error: invalid value for `version` \"0.4\": a version needs three numbers, major.minor.patch"},
        {"name for version", tests::json_response(200, R"({"name": "0.5.0", )" + top + "}"),
         "offered 0.5.0 https://dl.test/top sig-top notes=null"},
        {"name and version",
         tests::json_response(200, R"({"name": "0.5.0", "version": "0.5.0", )" + top + "}"),
         "error: duplicate field `version`"},
        {"no version", tests::json_response(200, "{" + top + "}"), "error: missing field `version`"},
        {"version not a text", tests::json_response(200, R"({"version": 4, )" + top + "}"),
         "error: invalid type: integer `4`, expected a string"},
        {"good pub_date",
         tests::json_response(
             200, R"({"version": "0.4.0", "pub_date": "2026-12-16T13:25:52.5+01:00", )" + top + "}"),
         "offered 0.4.0 https://dl.test/top sig-top notes=null"},
        {"bad pub_date",
         tests::json_response(200, R"({"version": "0.4.0", "pub_date": "16 Dec 2026", )" + top + "}"),
         "error: invalid value for `pub_date`: the year must be four digits"},
        {"impossible pub_date",
         tests::json_response(200,
                              R"({"version": "0.4.0", "pub_date": "2026-02-30T00:00:00Z", )" + top + "}"),
         "error: invalid value for `pub_date`: invalid day of the month"},
        {"no url", tests::json_response(200, R"({"version": "0.4.0", "signature": "s"})"),
         "error: the `url` field was not set on the updater response"},
        {"no signature", tests::json_response(200, R"({"version": "0.4.0", "url": "https://dl.test/a"})"),
         "error: the `signature` field was not set on the updater response"},
        {"url that is no address",
         tests::json_response(200, R"({"version": "0.4.0", "url": "no address", "signature": "s"})"),
         "error: invalid value: string \"no address\", expected an absolute URL"},
        {"not an object", tests::json_response(200, R"(["0.4.0"])"),
         "error: invalid type: sequence, expected a release manifest object"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(check_answer(c.answer)), c.expected) << c.what;
}

// A body that is not JSON fails with the JSON reader's own text. The test therefore compares
// against what strict_json::parse says instead of fixing the message here.
TEST(UpdateCheck, PassesTheJsonReadersTextForABodyThatIsNotJson) {
    const auto result = check_answer(answer(200, "<html>oops</html>", "text/html"));
    const auto reader = strict_json::parse("<html>oops</html>", strict_json::Repeats::Keep);
    ASSERT_FALSE(reader);
    EXPECT_EQ(outcome(result), "error: " + reader.error());
}

// The expected texts name linux-x86_64, the keys of a Linux x86_64 build. "another system, equal"
// gives none, because the version is compared before a package is looked up.
TEST(UpdateCheck, PicksThisPlatformsPackage) {
    struct Case {
        const char* what;
        std::string version;
        std::string platforms;
        std::string expected;
    };
    const std::string bin = R"("linux-x86_64-bin": {"url": "https://dl.test/bin", "signature": "sig-bin"})";
    const std::string plain = R"("linux-x86_64": {"url": "https://dl.test/plain", "signature": "sig-plain"})";
    const std::string windows = R"("windows-x86_64": {"url": "https://dl.test/win", "signature": "sig-win"})";
    const Case cases[] = {
        {"both keys", "0.4.0", plain + ", " + bin, "offered 0.4.0 https://dl.test/bin sig-bin notes=null"},
        {"system key only", "0.4.0", windows + ", " + plain,
         "offered 0.4.0 https://dl.test/plain sig-plain notes=null"},
        {"another system, newer", "0.4.0", windows,
         "error: the release has no package for this platform (looked for `linux-x86_64-bin`, "
         "`linux-x86_64`)"},
        {"another system, equal", "0.3.11", windows, "none"},
        {"entry without signature", "0.4.0", R"("linux-x86_64": {"url": "https://dl.test/plain"})",
         "error: invalid platform `linux-x86_64`: missing field `signature`"},
    };
    for (const auto& c : cases) {
        // The top-level package is never used when there are platforms.
        const auto body = R"({"version": ")" + c.version +
                          R"(", "url": "https://dl.test/top", "signature": "t", )" + R"("platforms": {)" +
                          c.platforms + "}}";
        // Every case also carries a top-level package, which proves the platforms take precedence.
        EXPECT_EQ(outcome(check_answer(tests::json_response(200, body))), c.expected) << c.what;
    }
}

// The manifest's unknown field "extra" must survive in the kept manifest, and exactly one request
// is made.
TEST(UpdateCheck, AsksForJsonWithTheUpdatersOwnAgentAndKeepsTheManifest) {
    FakeSite site;
    const std::string body =
        R"({"version": "0.4.0", "extra": [1, 2], "url": "https://dl.test/a", "signature": "s"})";
    site.on("GET", std::string(PATH), tests::json_response(200, body));
    const auto result = check(config_for({site.url() + std::string(PATH)}));
    ASSERT_TRUE(result && *result);
    // The whole received JSON is compared, not only the fields the checker reads.
    EXPECT_EQ((*result)->manifest, nlohmann::json::parse(body));
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("User-Agent"), "BrondalUploader-Updater/0.3.11");
}

TEST(UpdateCheck, FillsTheEndpointVariables) {
    // The system part is fixed to linux while the processor comes from build_arch, so this line
    // holds on any Linux processor.
    EXPECT_EQ(platform_keys(), (std::vector<std::string>{"linux-" + std::string(build_arch()) + "-bin",
                                                         "linux-" + std::string(build_arch())}));
    const std::string arch(build_arch());
    EXPECT_EQ(fill_endpoint("https://u.test/{{target}}/{{arch}}/%7B%7Bbundle_type%7D%7D/{{current_version}}",
                            "0.3.11"),
              "https://u.test/linux/" + arch + "/bin/0.3.11");
    // This line mixes both spellings and shows that a variable used twice is replaced twice. The
    // version is encoded byte by byte: '+' becomes %2B, 0x01 becomes %01, and both bytes of "é"
    // become %C3%A9.
    EXPECT_EQ(fill_endpoint("https://u.test/%7B%7Bcurrent_version%7D%7D?t={{target}}{{target}}",
                            "1.0.0+b\x01\xc3\xa9"),
              "https://u.test/1.0.0%2Bb%01%C3%A9?t=linuxlinux");
    EXPECT_EQ(fill_endpoint("https://u.test/latest.json", "0.3.11"), "https://u.test/latest.json");

    FakeSite site;
    site.on("GET", "/linux/" + arch + "/latest.json", answer(204));
    // The filled address is the one requested, as request_lines proves.
    EXPECT_EQ(outcome(check(config_for({site.url() + "/{{target}}/{{arch}}/latest.json"}))), "none");
    EXPECT_EQ(site.request_lines(), std::vector<std::string>{"GET /linux/" + arch + "/latest.json"});
}

// Only the last transport or manifest failure before a manifest counts. A later 404 does not
// replace it, a readable manifest clears it, and a 204 ends the check with none. An address that
// does not parse only fails the check when the loop reaches it, because a manifest stops the loop
// first.
TEST(UpdateCheck, RemembersOnlyTheErrorsOfEndpointsWithoutAManifest) {
    FakeSite site;
    const std::string good = R"({"version": "0.4.0", "url": "https://dl.test/a", "signature": "s"})";
    site.on("GET", "/good", tests::json_response(200, good));
    site.on("GET", "/bad", tests::json_response(200, R"({"version": "0.4.0"})"));
    site.on("GET", "/none", answer(204));
    // Loopback port 1, where the test expects the connection to fail, as a transport error.
    const std::string unreachable = "http://127.0.0.1:1/latest.json";
    const std::string offered = "offered 0.4.0 https://dl.test/a s notes=null";
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        std::string expected;
    };
    const Case cases[] = {
        {"unreachable, then not found",
         {unreachable, "/missing"},
         "error: error sending request for url (" + unreachable + ")"},
        {"unreachable, then a manifest", {unreachable, "/good"}, offered},
        {"bad manifest, then a good one", {"/bad", "/good"}, offered},
        {"bad manifest, then not found",
         {"/bad", "/missing"},
         "error: the `url` field was not set on the updater response"},
        {"not found, then no content", {"/missing", "/none", "/good"}, "none"},
        {"a manifest stops the search", {"/good", "/bad"}, offered},
        {"no endpoints", {}, "error: " + std::string(NO_VALID_RELEASE)},
        {"an endpoint that is no address", {"/good", "http://"}, offered},
        {"an endpoint that is no address, reached",
         {"/missing", "http://"},
         "error: the update endpoint is not a valid address: http://"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> endpoints;
        for (const auto& path : c.paths)
            endpoints.push_back(path.starts_with("/") ? site.url() + path : path);
        EXPECT_EQ(outcome(check(config_for(endpoints))), c.expected) << c.what;
    }
}

TEST(UpdateCheck, GivesUpOnAManifestPastTheSizeLimitOrAStalledHost) {
    FakeSite site;
    // The 4000-byte signature puts the body far past the 1000-byte limit given below.
    const std::string manifest = R"({"version": "0.4.0", "url": "https://dl.test/a", "signature": ")" +
                                 std::string(4000, 's') + R"("})";
    site.on("GET", "/big", tests::json_response(200, manifest));
    FakeResponse slow_answer = answer(200, manifest);
    // Five seconds of silence against a stall limit of one second.
    slow_answer.delay = std::chrono::seconds(5);
    site.on("GET", "/slow", slow_answer);

    const auto big = check(config_for({site.url() + "/big"}), {.max_body = 1000});
    EXPECT_EQ(outcome(big), "error: response body larger than the limit for url (" + site.url() + "/big)");
    const auto slow = check(config_for({site.url() + "/slow"}), {.stall = std::chrono::seconds(1)});
    // A stalled host fails with the same text as an unreachable one.
    EXPECT_EQ(outcome(slow), "error: error sending request for url (" + site.url() + "/slow)");
}

// Followed as a web client follows them, at most five hops to http or https; the rules read the answer at
// the end of the chain. A chain that cannot be followed fails like a request that got no answer.
TEST(UpdateCheck, FollowsRedirectsToTheManifest) {
    const std::string manifest = R"({"version": "0.4.0", "url": "https://dl.test/a", "signature": "s"})";
    const std::string offered = "offered 0.4.0 https://dl.test/a s notes=null";
    struct Case {
        const char* what;
        int status;
        int hops;
        FakeResponse at_the_end;
        std::string expected;
        bool relative = false;
    };
    // With six hops the chain is PATH, /hop/1 … /hop/5, and then /release.json. The redirect that
    // /hop/5 answers would be the sixth, so it is refused and the error names /hop/5.
    const Case cases[] = {
        {"moved permanently", 301, 1, tests::json_response(200, manifest), offered},
        {"found", 302, 1, tests::json_response(200, manifest), offered},
        {"see other", 303, 1, tests::json_response(200, manifest), offered},
        {"temporary redirect", 307, 1, tests::json_response(200, manifest), offered},
        {"permanent redirect", 308, 1, tests::json_response(200, manifest), offered},
        {"paths for locations", 302, 3, tests::json_response(200, manifest), offered, true},
        {"five hops", 302, 5, tests::json_response(200, manifest), offered},
        {"six hops", 302, 6, tests::json_response(200, manifest),
         "error: error following redirect for url (@/hop/5)"},
        {"to no content", 302, 2, answer(204), "none"},
        {"to not found", 307, 2, answer(404), "error: " + std::string(NO_VALID_RELEASE)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSite site;
        // Every chain starts at PATH and ends at /release.json, where the case's final answer is
        // served.
        testing::serve_redirect_chain(site, std::string(PATH), c.status, c.hops, "/release.json", c.relative);
        site.on("GET", "/release.json", c.at_the_end);
        std::string expected = c.expected;
        // The site's address is known only once the site exists, so "@" in the expected text
        // stands for it.
        if (const auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, site.url());
        EXPECT_EQ(outcome(check(config_for({site.url() + std::string(PATH)}))), expected);
        const auto requests = site.requests();
        // There is one request per hop plus the first, up to six. Past five hops the sixth
        // redirect is never requested.
        ASSERT_EQ(requests.size(), static_cast<std::size_t>(std::min(c.hops, 5) + 1));
        // The last hop still carries the updater's Accept and User-Agent headers, so the client
        // keeps them across redirects.
        EXPECT_EQ(requests.back().header("Accept"), "application/json");
        EXPECT_EQ(requests.back().header("User-Agent"), "BrondalUploader-Updater/0.3.11");
    }
}

// /a and /b redirect to each other without end, and /file redirects to a file: address. Both fail
// with the error text for a redirect that could not be followed.
TEST(UpdateCheck, ALoopOrAnotherSchemeFailsLikeAnUnansweredRequest) {
    FakeSite site;
    const std::string good = R"({"version": "0.4.0", "url": "https://dl.test/a", "signature": "s"})";
    site.on("GET", "/a", testing::redirect_to(302, site.url() + "/b"));
    site.on("GET", "/b", testing::redirect_to(301, site.url() + "/a"));
    site.on("GET", "/file", testing::redirect_to(302, "file:///etc/passwd"));
    site.on("GET", "/good", tests::json_response(200, good));
    const auto refused = [&](const std::string& path) {
        return "error: error following redirect for url (" + site.url() + path + ")";
    };
    EXPECT_EQ(outcome(check(config_for({site.url() + "/a"}))), refused("/b"));
    // There are six requests, the first plus five followed redirects. The sixth redirect, answered
    // by /b, is refused, so the error names /b.
    EXPECT_EQ(site.request_lines(),
              (std::vector<std::string>{"GET /a", "GET /b", "GET /a", "GET /b", "GET /a", "GET /b"}));
    // The redirect to another scheme is refused at the address that sent it.
    EXPECT_EQ(outcome(check(config_for({site.url() + "/file"}))), refused("/file"));
    // Remembered as an endpoint's failure: the next endpoint is tried.
    EXPECT_EQ(outcome(check(config_for({site.url() + "/a", site.url() + "/good"}))),
              "offered 0.4.0 https://dl.test/a s notes=null");
}

TEST(UpdateCheck, CannotBeMadeWithAVersionThatIsNotSemantic) {
    // The public key is empty because make never reads it. "0.3" lacks a patch number.
    const auto checker = UpdateChecker::make({{}, "", "0.3"});
    ASSERT_FALSE(checker);
    EXPECT_EQ(checker.error(),
              "the program's version is not a semantic version: a version needs three numbers, "
              "major.minor.patch");
}

}  // namespace
}  // namespace brondal::app::update
