// A user's first session against a site: signing in through the browser, the preview of every found
// file, then one upload of all of them, each step run by the real pieces over real sockets and files.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>

#include <nlohmann/json.hpp>

#include "core/sign_in/sign_in.hpp"
#include "core/sign_in/stored_sign_in.hpp"
#include "core/testing/loopback_client.hpp"
#include "core/testing/recording_shell.hpp"
#include "core/upload/preview.hpp"
#include "core/upload/upload_command.hpp"
#include "platform/testing/temp_folder.hpp"
#include "tests/e2e_payloads.hpp"
#include "tests/e2e_world.hpp"

namespace brondal::tests {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The third limit is the read timeout, as with `READ_TIMEOUT` in the listener test. Here it is one
// second instead of 300 ms.
const core::SignInLimits QUICK{20s, 20ms, 1s};

class Session : public ::testing::Test {
  public:
    // `world` is declared before `sign_in_site`, so the site exists when the sign-in site is
    // attached to it. The sync states served here are what the preview's new counts, such as
    // "catch 1/3", are measured against.
    Session() : sign_in_site(world.site) { serve_sync_states(world.site); }

    core::AppState& state() { return world.state(); }

    // The whole sign-in as the page and the browser make it; gives the answer of `sign_in_finish`.
    Expected<std::string, std::string> sign_in() {
        auto address = core::sign_in_start(shell, state());
        EXPECT_TRUE(address.has_value()) << address.error();
        // On a failed start, the error is returned as is and the recorded address, redirect and
        // done page stay empty or zero.
        if (!address) return address;
        authorize_address = *address;
        // `sign_in_finish` blocks until the loopback callback arrives, and this thread delivers
        // that callback as the browser. So the finish must run on another thread, otherwise the
        // test would wait out its limits.
        auto finish = std::async(std::launch::async, [this] { return core::sign_in_finish(state(), QUICK); });
        BrowserReply page = browser_get(*address);
        EXPECT_EQ(page.status, 302) << page.raw;
        // Follows the site's 302 to the loopback callback. The raw answer of the listener is kept
        // so the test can check the exact redirect bytes.
        BrowserReply callback = browser_get(page.location.value_or(""));
        redirect = callback.raw;
        // `done_page` stays 0 when the callback answers without a Location.
        if (callback.location) done_page = browser_get(*callback.location).status;
        return finish.get();
    }

    World world;
    SignInSite sign_in_site;
    core::testing::RecordingShell shell;
    std::string authorize_address;
    std::string redirect;
    int done_page = 0;
};

TEST_F(Session, SignsInThroughTheBrowserAndKeepsTheTokenForTheSite) {
    auto battletag = sign_in();
    ASSERT_TRUE(battletag.has_value()) << battletag.error();
    EXPECT_EQ(*battletag, "Aldric#1234");
    EXPECT_EQ(world.stored_token(), TOKEN);

    // The shell records exactly one opened address, the one `sign_in_start` returned.
    EXPECT_EQ(shell.record()->opened, std::vector<std::string>{authorize_address});
    // The site URL has its dots escaped before it goes into the pattern. 43 characters is the
    // unpadded URL-safe base64 length of 32 bytes.
    const std::regex address(
        std::regex_replace(world.site.url(), std::regex(R"([.])"), R"(\.)") +
        R"(/link/authorize\?port=(\d+)&challenge=[A-Za-z0-9_-]{43}&state=[A-Za-z0-9_-]{43}&os=linux)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(authorize_address, match, address)) << authorize_address;
    EXPECT_EQ(redirect, "HTTP/1.1 302 Found\r\nLocation: " + world.site.url() +
                            "/link/done?result=signed-in\r\nContent-Length: 0\r\nCache-Control: "
                            "no-store\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(done_page, 200);

    auto requests = world.site.requests();
    // Traced through `sign_in()`: the authorize page at index 0, the token exchange made by the
    // listener at index 1, and the done page at index 2.
    ASSERT_EQ(requests.size(), 3u);
    const RecordedRequest& exchange = requests[1];
    EXPECT_EQ(exchange.method + " " + exchange.path, "POST /api/uploader/token");
    // No token exists yet, so the exchange must go without Authorization.
    EXPECT_EQ(exchange.header("Authorization"), std::nullopt);
    EXPECT_EQ(exchange.header("Accept"), "application/json");
    EXPECT_EQ(exchange.header("Content-Type"), "application/json");
    EXPECT_EQ(exchange.header("User-Agent"), "BrondalUploader/0.1.0");
    EXPECT_TRUE(exchange.body.starts_with(R"({"code":"one-time+code","verifier":")")) << exchange.body;
    // The port is read back from the authorize address. A refused connection shows that the
    // listener was closed.
    EXPECT_FALSE(core::testing::LoopbackClient(static_cast<std::uint16_t>(std::stoi(match[1]))).connected())
        << "the listener is closed once the sign-in ends";
}

// The token the browser brought is the one the account check and the upload use, and once the site
// says it is void, nothing more is sent with it.
TEST_F(Session, TheSiteEndingTheSignInSignsTheUploaderOut) {
    ASSERT_TRUE(sign_in().has_value());
    // The first account check gets 200 and the second gets 401, so the same token is first
    // accepted and then refused.
    world.site.on_sequence("GET", "/api/me",
                           {json_response(200, R"({"battletag":"Aldric#1234","id":7})"),
                            json_response(401, R"({"message":"token revoked"})")});
    core::AccountStatus status = core::get_account(state());
    EXPECT_TRUE(status.signedIn);
    EXPECT_EQ(status.battletag, "Aldric#1234");
    EXPECT_FALSE(status.offline);
    EXPECT_EQ(world.site.requests().back().header("Authorization"), "Bearer " + std::string(TOKEN));

    // On the 401 the stored token is cleared, which is why the upload below fails before sending
    // anything.
    status = core::get_account(state());
    EXPECT_FALSE(status.signedIn);
    EXPECT_EQ(world.stored_token(), std::nullopt);
    const size_t before = world.site.requests().size();
    auto upload = core::upload_selected(shell, state(), {world.tree.aldric, world.tree.fishing});
    ASSERT_FALSE(upload.has_value());
    EXPECT_EQ(upload.error(), "The uploader is signed out. Sign in again.");
    EXPECT_EQ(world.site.requests().size(), before) << "nothing is sent without a token";

    // Signed out, the preview asks nothing and shows everything as new to the site.
    auto preview = core::preview(state(), [](std::chrono::milliseconds) {});
    ASSERT_TRUE(preview.has_value()) << preview.error();
    EXPECT_FALSE(preview->comparedWithSite);
    EXPECT_EQ(world.site.requests().size(), before);
    size_t characters = 0;
    for (const auto& file : preview->files) {
        for (const auto& entry : file.characters) {
            ++characters;
            EXPECT_FALSE(entry.status.knownToSite) << entry.status.name;
            for (const auto& count : entry.status.counts)
                EXPECT_EQ(count.new_count, count.total) << entry.status.name << " " << count.label;
        }
    }
    // Counted per file: fishing has Aldric and Cael, guild has Aldric and Bryn, and the stats
    // files have Aldric, Bryn and Bórin. Cade's file yields an error and no character, which gives
    // 7.
    EXPECT_EQ(characters, 7u);
}

// Each found file in a line: its characters with what the site lacks and whether the user left them in.
std::map<std::filesystem::path, std::string> preview_lines(const core::PreviewResult& result) {
    // Results are keyed by path, so the comparison does not depend on the order in which files are
    // found.
    std::map<std::filesystem::path, std::string> lines;
    for (const auto& file : result.files) {
        std::string line = file.source + ":";
        // Any error is written before the characters. Cade's file has only the error.
        if (file.error) line += " error " + *file.error;
        for (const auto& entry : file.characters) {
            line += " " + entry.status.name + (entry.status.knownToSite ? " known" : " unknown") +
                    (entry.included ? "" : " excluded");
            for (const auto& count : entry.status.counts)
                line += " " + count.label + " " + std::to_string(count.new_count) + "/" +
                        std::to_string(count.total);
        }
        lines[file.path] = line;
    }
    return lines;
}

TEST_F(Session, PreviewsThenUploadsOnlyWhatTheSiteLacks) {
    ASSERT_TRUE(sign_in().has_value());
    // Counting from here leaves out the sign-in requests, so only the preview's requests are
    // checked below.
    const size_t before = world.site.requests().size();

    auto preview = core::preview(state(), [](std::chrono::milliseconds) {});
    ASSERT_TRUE(preview.has_value()) << preview.error();
    EXPECT_TRUE(preview->comparedWithSite);
    const GameTree& tree = world.tree;
    EXPECT_EQ(preview_lines(*preview),
              (std::map<std::filesystem::path, std::string>{
                  {tree.fishing, "fishing: Aldric-Stormrage known catch 1/3 Cael unknown excluded catch 1/1"},
                  {tree.guild,
                   "guild: Aldric-Stormrage unknown profession update 1/1 Bryn known profession "
                   "update 0/1"},
                  {tree.aldric, "stats: Aldric-Stormrage known session 1/2 path segment 1/2"},
                  {tree.bryn, "stats: Bryn known session 0/1 path segment 0/0"},
                  {tree.cade,
                   "stats: error this file uses data version 1; log in to the game with the current "
                   "Brondal Stats addon once to update it"},
                  {tree.borin, "stats: Bórin unknown session 1/1 path segment 1/1"},
              }));
    auto requests = world.site.requests();
    std::vector<std::string> asked;
    for (size_t i = before; i < requests.size(); ++i) {
        asked.push_back(requests[i].method + " " + requests[i].path);
        EXPECT_EQ(requests[i].header("Authorization"), "Bearer " + std::string(TOKEN));
    }
    // One sync-state request per source, even though there are four stats files.
    EXPECT_EQ(asked, (std::vector<std::string>{"GET /api/fishing/sync-state", "GET /api/guild/sync-state",
                                               "GET /api/sync-state"}));

    // The site takes the guild upload and a stats upload in the background; the stats status lives at
    // another address, which must not see the token.
    FakeSite elsewhere;
    FakeSite& site = world.site;
    // `more` is inserted before the closing brace, for example to add a "queue" field.
    auto status = [](std::string id, std::string state, std::string url, std::string more = "") {
        return json_response(200, R"({"id":")" + id + R"(","status":")" + state + R"(","url":")" + url +
                                      R"(","charactersCount":1)" + more + "}");
    };
    // Answers as a real server may give them: 201, chunked and slow.
    FakeResponse created = status("f1", "processed", site.url() + "/u/f1");
    created.status = 201;
    created.pause_in_body = 50ms;
    site.on("POST", "/api/fishing/uploads", created);
    // The guild upload is answered pending, the first poll is still pending and the second is
    // processed, which gives the two GETs of g1 below.
    site.on("POST", "/api/guild/uploads", status("g1", "pending", site.url() + "/api/uploads/g1"));
    site.on_sequence("GET", "/api/uploads/g1",
                     {status("g1", "pending", site.url() + "/api/uploads/g1"),
                      status("g1", "processed", site.url() + "/u/g1", R"(,"queue":{"left":0})")});
    // Two stats POSTs, Bórin's then Aldric's. The first is pending with its status at `elsewhere`
    // and the second is processed right away.
    site.on_sequence("POST", "/api/uploads",
                     {status("s1", "pending", elsewhere.url() + "/status/s1"),
                      status("s2", "processed", site.url() + "/u/s2")});
    elsewhere.on("GET", "/status/s1", status("s1", "processed", elsewhere.url() + "/u/s1"));

    // Every found file is chosen, including Bryn's with nothing new and Cade's with an error.
    // Neither of them is posted.
    std::vector<std::filesystem::path> chosen;
    for (const auto& file : preview->files)
        chosen.push_back(file.path);
    core::UploadRunOptions options;
    std::vector<std::chrono::milliseconds> slept;
    // Delays are recorded instead of slept, so the polls run without waiting.
    options.sleep = [&](std::chrono::milliseconds delay) { slept.push_back(delay); };
    // A wall-clock start, compared later against the upload times saved in settings.json.
    const auto started = std::chrono::system_clock::now();
    auto summary = core::upload_selected(shell, state(), chosen, options);
    ASSERT_TRUE(summary.has_value()) << summary.error();

    requests = world.site.requests();
    std::vector<std::string> sent;
    // The upload fetches each source's sync state again right before posting that source.
    for (size_t i = before + asked.size(); i < requests.size(); ++i)
        sent.push_back(requests[i].method + " " + requests[i].path);
    EXPECT_EQ(sent,
              (std::vector<std::string>{"GET /api/fishing/sync-state", "POST /api/fishing/uploads",
                                        "GET /api/guild/sync-state", "POST /api/guild/uploads",
                                        "GET /api/uploads/g1", "GET /api/uploads/g1", "GET /api/sync-state",
                                        "POST /api/uploads", "POST /api/uploads"}));
    // One 2-second wait before each of the three status polls: two for g1 and one for s1.
    EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{2s, 2s, 2s}));
    std::vector<json> bodies;
    for (size_t i = before + asked.size(); i < requests.size(); ++i) {
        const RecordedRequest& request = requests[i];
        EXPECT_EQ(request.header("Authorization"), "Bearer " + std::string(TOKEN)) << request.path;
        EXPECT_EQ(request.header("Accept"), "application/json") << request.path;
        EXPECT_EQ(request.header("User-Agent"), "BrondalUploader/0.1.0") << request.path;
        // GETs have no body, so the content headers and the payload checks apply only to POSTs.
        if (request.method != "POST") continue;
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Content-Encoding"), "gzip");
        // A body that fails to parse gives a discarded value instead of throwing, so the payload
        // check fails rather than the test crashing.
        bodies.push_back(json::parse(request.body, nullptr, false));
    }
    auto away = elsewhere.requests();
    ASSERT_EQ(away.size(), 1u);
    EXPECT_EQ(away[0].path, "/status/s1");
    EXPECT_EQ(away[0].header("Authorization"), std::nullopt) << "the token stays with the site";

    // Bórin's classic stats are posted before Aldric's retail stats.
    ASSERT_EQ(bodies.size(), 4u);
    expect_fishing_payload(bodies[0]);
    expect_guild_payload(bodies[1]);
    expect_classic_stats_payload(bodies[2]);
    expect_retail_stats_payload(bodies[3]);

    EXPECT_EQ(summary->paths,
              (std::vector<std::filesystem::path>{tree.fishing, tree.guild, tree.borin, tree.aldric}));
    std::vector<std::string> statuses;
    for (const auto& one : summary->statuses)
        statuses.push_back(one.id + " " + one.status);
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"f1 processed", "g1 processed", "s1 processed", "s2 processed"}));
    // Characters are counted once across sources: Aldric appears in fishing, guild and stats, and
    // Bórin in stats.
    EXPECT_EQ(summary->sentCharacters, 2u) << "Aldric and Bórin";
    EXPECT_EQ(summary->sentSources, (std::vector<std::string>{"Fishing", "Guild", "Stats"}));
    // "session" is 2 and "path segment" is 2, one each from Bórin and Aldric. "catch" is 1 and
    // "profession update" is 1, both from Aldric.
    EXPECT_EQ(summary->sent,
              (std::map<std::string, std::uint64_t>{
                  {"catch", 1}, {"path segment", 2}, {"profession update", 1}, {"session", 2}}));
    // Cade's file has no realm, so "Stormrage" can only come from its folder.
    EXPECT_EQ(summary->warnings, std::vector<std::string>{
                                     "Stats: Cade (Stormrage): this file uses data version 1; log in to the "
                                     "game with the current Brondal Stats addon once to update it"});
    // The tray is refreshed once for the whole run, not once per file.
    EXPECT_EQ(shell.record()->tray_refreshes, 1);
    EXPECT_TRUE(state().uploading.lock()->empty());

    // Every sent file has its upload time in settings.json, as a whole number of seconds.
    json saved = json::parse(testing::read_file(state().settings_path), nullptr, false);
    ASSERT_TRUE(saved.is_object());
    // Compared in whole seconds, since that is how settings.json stores the times.
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(started.time_since_epoch()).count();
    std::set<std::string> recorded;
    for (const auto& [path, time] : saved["lastUploaded"].items()) {
        recorded.insert(path);
        EXPECT_TRUE(time.is_number_unsigned() && time.get<std::int64_t>() >= since) << time;
    }
    // Only the four posted files get an upload time. Bryn's and Cade's do not.
    EXPECT_EQ(recorded, (std::set<std::string>{tree.fishing, tree.guild, tree.borin, tree.aldric}));
    EXPECT_EQ(saved["serverUrl"], site.url() + "/");
    // Cael's exclusion from the preview is saved as the source name joined to the character's
    // identifier.
    EXPECT_EQ(saved["excludedCharacters"], json::array({"fishing:Player-1-0A0A0A03"}));
}

}  // namespace
}  // namespace brondal::tests
