/*
 * Tests ApiClient against a FakeSite on loopback, checking the error sentence for each status, how
 * success bodies are decoded, the headers that are sent, proxy bypass for this machine, gzip
 * uploads, the token staying with the site's origin, the refused redirect, time limits, requests
 * that cannot be built, and the byte and value limits on answers. Each case registers an answer
 * with site.on, builds a new client and compares the resulting text or value. The limit tests run
 * their requests in a child with a small address space, so that a parse that is too large shows as
 * a wrong result rather than a crash of the test run.
 */
#include "core/api/api_client.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <chrono>
#include <future>
#include <memory>

#include "common/testing/error_of.hpp"
#include "core/sign_in/stored_sign_in.hpp"
#include "core/sign_in/token_exchange.hpp"
#include "core/testing/limited_child.hpp"
#include "core/testing/test_state.hpp"
#include "core/upload/upload_run.hpp"
#include "platform/loopback_socket.hpp"
#include "sources/guild/guild_source.hpp"
#include "tests/fake_site.hpp"

namespace brondal::core {
namespace {

using std::chrono::milliseconds;
using tests::FakeResponse;
using tests::FakeSite;
using tests::json_response;

// The path that fetch_sync_state requests for the guild source; the request checks below expect
// exactly this path.
constexpr const char* SYNC_PATH = "/api/guild/sync-state";

class ApiClientTest : public ::testing::Test {
  protected:
    // The base ends with a slash, yet the error texts below expect site.url() + SYNC_PATH, so the
    // client must join paths without doubling that slash.
    ApiClient client(std::optional<std::string> token = "tok-123",
                     milliseconds timeout = milliseconds(5000)) {
        return ApiClient(site.url() + "/", std::move(token), timeout);
    }
    Expected<nlohmann::json, ApiError> fetch(ApiClient& api) { return fetch_sync_state(api, source); }
    std::string error_text(const Expected<nlohmann::json, ApiError>& result) {
        // Gives "no error" on success, so a case that wrongly succeeds fails its comparison
        // instead of reading error() from a value.
        return result ? "no error" : result.error().to_text();
    }
    // The full address that the Network error texts name, for example "error decoding response
    // body for url (" + sync_url() + ")".
    std::string sync_url() const { return site.url() + SYNC_PATH; }

    FakeSite site;
    sources::guild::GuildSource source;
};

// 400, 413 and 422 become a rejection built from the body, 401 and 403 mean signed out whatever
// the body holds, 429 means busy, and every other status, 304 included, becomes a status error
// carrying the body's message or nothing.
TEST_F(ApiClientTest, MapsEveryStatusOutsideSuccess) {
    const std::string rejection = R"({"message": "Refused.", "errors": {"name": ["too long"]}})";
    struct Case {
        int status;
        std::string body;
        std::string text;
    };
    // The 422 case with a body that is not JSON expects an empty text: a rejection with no message
    // and no field errors prints nothing.
    for (const auto& [status, body, text] : std::vector<Case>{
             {400, rejection, "Refused.\n  name: too long"},
             {413, rejection, "Refused.\n  name: too long"},
             {422, rejection, "Refused.\n  name: too long"},
             {422, "not json", ""},
             {401, rejection, "The uploader is signed out. Sign in again."},
             {403, "<html>Forbidden</html>", "The uploader is signed out. Sign in again."},
             {429, rejection, "The site is busy. Try again in a minute."},
             {404, R"({"message": "No such source."})", "The site returned an error (404): No such source."},
             {402, rejection, "The site returned an error (402): Refused."},
             {500, "<html>Internal error</html>", "The site returned an error (500): "},
             {503, "", "The site returned an error (503): "},
             {304, "", "The site returned an error (304): "},
         }) {
        site.on("GET", SYNC_PATH, json_response(status, body));
        auto api = client();
        // The status and body are streamed with a failure, so you can tell which row broke.
        EXPECT_EQ(error_text(fetch(api)), text) << status << " " << body;
    }
}

// The same decoding is expected whether the answer arrives in pieces, carries a charset parameter,
// or is labelled text/html.
TEST_F(ApiClientTest, ReadsTheSyncStateWhateverItsFraming) {
    FakeResponse chunked =
        json_response(200, R"({"characters": {"Player-1-0A": {"n": 18446744073709551615}}})");
    chunked.pause_in_body = milliseconds(0);
    FakeResponse with_charset = json_response(200, "[1, 2.5]");
    with_charset.content_type = "application/json; charset=utf-8";
    // Surrounding whitespace and line breaks still parse to null, and the html content type is not
    // refused, so Content-Type is not used to decide how to read the body.
    FakeResponse as_html = json_response(200, "\r\n null \n");
    as_html.content_type = "text/html";
    struct Case {
        FakeResponse response;
        nlohmann::json expected;
    };
    for (const auto& [response, expected] : std::vector<Case>{
             {chunked, {{"characters", {{"Player-1-0A", {{"n", 18446744073709551615u}}}}}}},
             {with_charset, nlohmann::json::array({1, 2.5})},
             {as_html, nullptr},
         }) {
        site.on("GET", SYNC_PATH, response);
        auto api = client();
        const auto state = fetch(api);
        ASSERT_TRUE(state.has_value()) << state.error().to_text();
        EXPECT_EQ(*state, expected);
        // Comparing dumps as well catches a number read back as another type; for example, the
        // largest 64-bit value turned into a double would compare close but print differently.
        EXPECT_EQ(state->dump(), expected.dump());
    }
}

// A 200 answer whose body is empty, truncated or not JSON counts as a network error, not as a
// status error.
TEST_F(ApiClientTest, UndecodableSuccessIsANetworkError) {
    for (const char* body : {"", "{\"a\": ", "<html></html>"}) {
        site.on("GET", SYNC_PATH, json_response(200, body));
        auto api = client();
        EXPECT_EQ(error_text(fetch(api)),
                  "Couldn't reach the site: error decoding response body for url (" + sync_url() + ")")
            << body;
    }
}

TEST_F(ApiClientTest, SendsTheSignInHeadersOnGet) {
    site.on("GET", SYNC_PATH, json_response(200, "null"));
    auto api = client();
    ASSERT_TRUE(fetch(api).has_value());
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, SYNC_PATH);
    EXPECT_EQ(requests[0].header("User-Agent"), "BrondalUploader/0.1.0");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    // A GET carries no Content-Type at all, because the client adds its empty "Content-Type:" only
    // to a POST that has none.
    EXPECT_EQ(requests[0].header("Content-Type"), std::nullopt);
    EXPECT_EQ(requests[0].body, "");
}

// A proxy from the environment would see the token in clear text; the site on this machine is reached
// directly, by name or address.
TEST_F(ApiClientTest, LoopbackSitesBypassTheEnvironmentsProxy) {
    // This listener plays the proxy and never answers, so any request routed through it would show
    // up as an accepted connection.
    auto proxy = platform::TcpListener::bind_loopback();
    ASSERT_TRUE(proxy.has_value());
    const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy->port());
    for (const char* name : {"http_proxy", "all_proxy"})
        ::setenv(name, proxy_url.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    site.on("GET", SYNC_PATH, json_response(200, "null"));
    const std::string port = site.url().substr(site.url().rfind(':'));
    // Upper-case LOCALHOST must also be recognised, because the host check ignores ASCII case.
    for (const std::string& base : {site.url(), "http://localhost" + port, "http://LOCALHOST" + port}) {
        SCOPED_TRACE(base);
        ApiClient api(base, "tok-123", milliseconds(2000));
        EXPECT_TRUE(fetch(api).has_value());
    }
    for (const char* name : {"http_proxy", "all_proxy"})
        ::unsetenv(name);
    // All three requests reached the site directly.
    EXPECT_EQ(site.requests().size(), 3u);
    const auto reached = proxy->accept(milliseconds(0));
    ASSERT_TRUE(reached.has_value());
    // accept succeeded with zero wait but found no connection, so nothing went through the proxy.
    EXPECT_FALSE(reached->has_value());
}

TEST_F(ApiClientTest, PostsAGzipBodyAndReadsTheStatus) {
    site.on("POST", "/api/guild/uploads",
            json_response(202, R"({"id": "u1", "status": "pending", "url": "x", "later": [1]})"));
    // Text that barely compresses, so that the body is past the size at which curl would ask for
    // "100 Continue" first.
    std::string payload;
    // The numbers are appended until the text reaches 3 MiB (3 << 20 = 3,145,728 bytes).
    for (std::uint32_t n = 1; payload.size() < (3u << 20); n = n * 1103515245u + 12345u)
        payload += std::to_string(n);
    auto api = client();
    Request request;
    request.method = Method::Post;
    request.url = api.api_url(source.uploads_path());
    // authorize adds the bearer token and Accept; the caller adds the content headers itself, as
    // the next lines do.
    auto authorized = api.authorize(std::move(request));
    ASSERT_TRUE(authorized.has_value());
    authorized->headers.push_back({"Content-Type", "application/json"});
    authorized->headers.push_back({"Content-Encoding", "gzip"});
    authorized->body = gzip_body(payload);
    auto sent = api.send(*authorized);
    ASSERT_TRUE(sent.has_value()) << sent.error().to_text();
    const auto checked = check_response(std::move(*sent));
    ASSERT_TRUE(checked.has_value());
    // Fields that the status record does not know, such as "later", are kept in extra and not
    // dropped.
    const auto status = read_answer(*checked, read_upload_status);
    ASSERT_TRUE(status.has_value()) << status.error().to_text();
    EXPECT_EQ(status->status, "pending");
    EXPECT_EQ(status->extra.at("later"), nlohmann::json::array({1}));

    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Content-Encoding"), "gzip");
    // The empty "Expect:" that the client adds removes curl's own 100-continue header.
    EXPECT_EQ(requests[0].header("Expect"), std::nullopt);
    EXPECT_EQ(requests[0].body, payload);
}

// Without a token, both fetch and authorize stop at SignedOut, and the site records no request.
TEST_F(ApiClientTest, WithoutATokenNothingIsSent) {
    site.on("GET", SYNC_PATH, json_response(200, "null"));
    auto api = client(std::nullopt);
    EXPECT_EQ(error_text(fetch(api)), "The uploader is signed out. Sign in again.");
    Request request;
    request.url = site.url() + "/api/uploads/u1";
    EXPECT_TRUE(error_of(api.authorize(request)).is<ApiError::SignedOut>());
    EXPECT_TRUE(site.requests().empty());
}

// The other FakeSite has its own port and so a different origin: the request goes out with Accept
// but without Authorization.
TEST_F(ApiClientTest, TheTokenStaysWithTheSiteOrigin) {
    FakeSite elsewhere;
    elsewhere.on("GET", "/status/u1",
                 json_response(200, R"({"id": "u1", "status": "processed", "url": "x"})"));
    auto api = client();
    Request request;
    request.url = elsewhere.url() + "/status/u1";
    auto authorized = api.authorize(std::move(request));
    ASSERT_TRUE(authorized.has_value());
    ASSERT_TRUE(api.send(*authorized).has_value());
    const auto requests = elsewhere.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
}

// The 302 is returned as a status error; the Location target is never requested, so the site logs
// only one request.
TEST_F(ApiClientTest, DoesNotFollowARedirect) {
    FakeResponse redirect = json_response(302, "");
    redirect.headers.push_back({"Location", site.url() + "/api/elsewhere"});
    site.on("GET", SYNC_PATH, redirect);
    site.on("GET", "/api/elsewhere", json_response(200, "null"));
    auto api = client();
    EXPECT_EQ(error_text(fetch(api)), "The site returned an error (302): ");
    EXPECT_EQ(site.requests().size(), 1u);
}

// With a 150 ms limit, a late head is a send error and a late body after a 2xx head is a body
// error. A 500 whose body stalls still reports its status, with an empty message, because the head
// had arrived.
TEST_F(ApiClientTest, TheTimeLimitCoversTheWholeAnswer) {
    FakeResponse late_head = json_response(200, "null");
    late_head.delay = milliseconds(3000);
    FakeResponse late_body = json_response(200, R"({"characters": {}})");
    late_body.pause_in_body = milliseconds(3000);
    FakeResponse late_error_body = json_response(500, R"({"message": "never read"})");
    late_error_body.pause_in_body = milliseconds(3000);
    struct Case {
        FakeResponse response;
        std::string text;
    };
    for (const auto& [response, text] : std::vector<Case>{
             {late_head, "Couldn't reach the site: error sending request for url (" + sync_url() + ")"},
             {late_body,
              "Couldn't reach the site: request or response body error for url (" + sync_url() + ")"},
             {late_error_body, "The site returned an error (500): "},
         }) {
        site.on("GET", SYNC_PATH, response);
        auto api = client("tok-123", milliseconds(150));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(error_text(fetch(api)), text);
        // Each case must end well before the site's 3000 ms delay, which proves the limit cut the
        // request short.
        EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
    }
}

TEST_F(ApiClientTest, RequestsThatCannotBeBuiltAreNotSent) {
    site.on("GET", SYNC_PATH, json_response(200, "null"));
    // The CR LF in the token fails the header-value check, so the request is refused before any
    // connection is made.
    auto bad_token = client("tok\r\nX-Injected: 1");
    EXPECT_EQ(error_text(fetch(bad_token)),
              "Couldn't reach the site: builder error for url (" + sync_url() + ")");

    auto api = client();
    // An unparseable address, a non-HTTP scheme and an empty string all give a builder error that
    // names the address as given.
    for (const std::string url : {"not a url", "file:///etc/passwd", "ftp://127.0.0.1/x", ""}) {
        Request request;
        request.url = url;
        const auto sent = api.send(request);
        ASSERT_FALSE(sent.has_value()) << url;
        EXPECT_EQ(sent.error().to_text(), "Couldn't reach the site: builder error for url (" + url + ")");
    }
    EXPECT_TRUE(site.requests().empty());
}

// A text of "1," repeated: the answer that costs the most memory per byte once parsed.
std::string small_numbers(std::size_t bytes) {
    // The result never exceeds bytes: for 8, the loop stops at "[1,1," (5 + 3 is not below 8) and
    // returns "[1,1,1]", which is 7 bytes.
    std::string text = "[";
    while (text.size() + 3 < bytes)
        text += "1,";
    return text + "1]";
}

// The request kinds of the program, each run in a child whose address space has room for a few answers
// at the limit but not for the parse of a larger one: every kind ends with its error, never with the
// program, whether the answer says its length or never ends.
TEST_F(ApiClientTest, EveryAnswerPastTheByteLimitEndsItsRequest) {
    // The status's url points at /api/uploads/u1 on this site, which is the path the upload status
    // kind serves oversized.
    const std::string upload_status =
        R"({"id": "u1", "status": "pending", "url": ")" + site.url() + R"(/api/uploads/u1"})";
    const std::string uploads_path = "/api" + std::string(source.uploads_path());
    const auto too_large = [&](const std::string& path) {
        return "Couldn't reach the site: response body larger than the limit for url (" + site.url() + path +
               ")";
    };
    UploadRunOptions quick;
    // Waits inside post_payloads return at once, so a test case does not sleep.
    quick.sleep = [](std::chrono::milliseconds) {};
    Settings settings;
    settings.serverUrl = site.url();
    testing::TestState test_state(testing::fake_sources(), settings);
    // A stored sign-in for the site, so that get_account has a token to send.
    ASSERT_TRUE(test_state.credentials.write(*sign_in_entry(site.url()), "tok-123"));

    struct Kind {
        const char* name;
        std::string method;
        std::string path;
        int status;
        std::function<std::string()> request;
        std::string text;
    };
    const auto fetch_sync_state = [&] {
        auto api = client();
        return error_text(fetch(api));
    };
    // Each kind names the route it breaks, the status to answer with, the request to run, and the
    // text it must end with. The account kind yields the status label checked in its lambda
    // instead of an error text.
    const std::vector<Kind> kinds = {
        {"sync state", "GET", SYNC_PATH, 200, fetch_sync_state, too_large(SYNC_PATH)},
        {"error answer", "GET", SYNC_PATH, 500, fetch_sync_state, too_large(SYNC_PATH)},
        {"upload", "POST", uploads_path, 202,
         [&] {
             auto api = client();
             const auto posted = post_payloads(api, source, std::vector<std::string>{"{}"}, quick);
             return posted ? "<posted>" : posted.error().to_text();
         },
         too_large(uploads_path)},
        {"upload status", "GET", "/api/uploads/u1", 200,
         [&] {
             auto api = client();
             const auto posted = post_payloads(api, source, std::vector<std::string>{"{}"}, quick);
             return posted ? "<posted>" : posted.error().to_text();
         },
         too_large("/api/uploads/u1")},
        {"token exchange", "POST", "/api/uploader/token", 200,
         [&] {
             auto api = client(std::nullopt);
             const auto signed_in = exchange_code(api, "code", "verifier");
             return signed_in ? "<signed in>" : signed_in.error().to_text();
         },
         too_large("/api/uploader/token")},
        {"account", "GET", "/api/me", 200,
         [&] {
             const AccountStatus status = get_account(test_state.state());
             return status == AccountStatus{true, std::nullopt, true} ? "<signed in, offline>" : "<other>";
         },
         "<signed in, offline>"},
    };
    // An answer a quarter past the byte limit that states its length up front.
    FakeResponse sized = json_response(200, small_numbers(MAX_ANSWER_BYTES + MAX_ANSWER_BYTES / 4));
    FakeResponse endless = json_response(200, small_numbers(64 * 1024));
    // An answer that never ends, so the limit has to come from counting bytes as they arrive.
    endless.endless = true;
    for (const Kind& kind : kinds) {
        for (FakeResponse answer : {sized, endless}) {
            SCOPED_TRACE(std::string(kind.name) + (answer.endless ? ", endless" : ", with its length"));
            answer.status = kind.status;
            // The site, in this process, serves the child.
            site.on("POST", uploads_path, json_response(202, upload_status));
            site.on(kind.method, kind.path, answer);
            // The request runs in a child limited to 64 MiB, and its text is compared here.
            EXPECT_EQ(testing::within_room(64 * testing::MIB, kind.request), kind.text);
        }
    }
}

// Within the byte limit, an answer of tiny values would still parse to some forty times its size; it is
// refused unparsed, while a sync state of 30,000 characters is read in the same room.
TEST_F(ApiClientTest, AnAnswerOfTooManyValuesIsRefusedUnparsed) {
    // There are 30,000 keys, from Player-1234-10000000 to Player-1234-10029999, plus
    // "Player-1234-0", which makes 30,001 characters.
    std::string characters = R"({"characters": {)";
    for (int n = 0; n < 30000; ++n) {
        characters +=
            R"("Player-1234-)" + std::to_string(10000000 + n) +
            R"(": {"lastSessionStart": 1700000000, "lastSegmentEnd": 1700003600, "lastSegmentId": "s-1"},)";
    }
    characters += R"("Player-1234-0": {}}})";
    // The sync state must fit within the byte limit, so that only the value-count limit separates
    // the two cases.
    ASSERT_LT(characters.size(), MAX_ANSWER_BYTES);
    struct Case {
        const char* name;
        std::string body;
        std::string text;
    };
    for (const auto& [name, body, text] : std::vector<Case>{
             {"small numbers", small_numbers(MAX_ANSWER_BYTES),
              "Couldn't reach the site: response body holds too many values for url (" + sync_url() + ")"},
             {"a sync state of many characters", characters, "30001 characters"},
         }) {
        SCOPED_TRACE(name);
        site.on("GET", SYNC_PATH, json_response(200, body));
        EXPECT_EQ(testing::within_room(64 * testing::MIB,
                                       [&] {
                                           auto api = client();
                                           const auto state = fetch(api);
                                           // The child returns either the error text or the count,
                                           // so both cases compare a single string.
                                           if (!state) return state.error().to_text();
                                           return std::to_string(state->at("characters").size()) +
                                                  " characters";
                                       }),
                  text);
    }
}

// The site is destroyed before the request, leaving its address without a server.
TEST(ApiClientNetwork, NoServerIsASendError) {
    std::string url;
    {
        FakeSite gone;
        url = gone.url();
    }
    ApiClient api(url, "tok", milliseconds(2000));
    sources::guild::GuildSource source;
    const auto state = fetch_sync_state(api, source);
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error().to_text(),
              "Couldn't reach the site: error sending request for url (" + url + SYNC_PATH + ")");
}

TEST(ApiClientNetwork, AnAnswerThatIsNoHttpIsASendError) {
    auto listener = platform::TcpListener::bind_loopback().value();
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/api/me";
    // One connection is accepted, its request read, and a line that is not an HTTP status line
    // written back.
    auto server = std::async(std::launch::async, [&listener] {
        auto accepted = listener.accept(milliseconds(5000));
        if (!accepted || !accepted->has_value()) return;
        std::array<char, 1024> request{};
        (void)(*accepted)->read_some(request, milliseconds(5000));
        (void)(*accepted)->write_some("garbage instead of a status line\r\n\r\n", milliseconds(5000));
    });
    // The base address plays no part here: send uses the request's full URL, including its port.
    ApiClient api("http://127.0.0.1", "tok", milliseconds(5000));
    const auto sent = api.send(Request{Method::Get, url});
    // The server thread is joined before the checks, while the listener it borrows still exists.
    server.wait();
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().to_text(), "Couldn't reach the site: error sending request for url (" + url + ")");
}

}  // namespace
}  // namespace brondal::core
