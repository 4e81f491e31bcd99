#include "core/api/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include "tests/cutting_site.hpp"
#include "tests/fake_site.hpp"

namespace brondal::core {
namespace {

using std::chrono::milliseconds;
using tests::FakeResponse;
using tests::FakeSite;

FakeResponse redirect_to(int status, std::string location, milliseconds delay = milliseconds(0)) {
    FakeResponse response;
    response.status = status;
    response.content_type = "text/plain";
    response.headers.push_back({"Location", std::move(location)});
    response.delay = delay;
    return response;
}

constexpr HttpLimits FOLLOWING{.total = std::chrono::seconds(10), .max_redirects = 5};

TEST(RedirectAddress, GoesOnlyToHttpOrHttpsAndNeverDown) {
    struct Case {
        const char* from;
        const char* location;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"http://a.test/x", "http://b.test/y?q=1", "http://b.test/y?q=1"},
        {"http://a.test/x", "https://b.test/y", "https://b.test/y"},
        {"https://a.test/x", "https://b.test/y", "https://b.test/y"},
        {"https://a.test/x", "http://b.test/y", std::nullopt},
        {"https://a.test/x", "HTTP://a.test/x", std::nullopt},
        {"http://a.test/x", "ftp://b.test/y", std::nullopt},
        {"http://a.test/x", "file:///etc/passwd", std::nullopt},
        {"http://a.test/x", "https://me:secret@b.test/y", "https://b.test/y"},
        {"http://a.test/x", "https://me@b.test/y", "https://b.test/y"},
        {"http://a.test/x", "not an address", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.location);
        EXPECT_EQ(redirect_address(c.from, c.location), c.expected);
    }
}

// What identifies the user to the first host stays there: a header, a cookie, a name in the address.
TEST(HttpClientRedirects, CarryNoCredentials) {
    FakeSite site;
    site.on("GET", "/a", redirect_to(302, "/b"));
    site.on("GET", "/b",
            redirect_to(307, "http://me:secret@127.0.0.1:" + std::to_string(site.port()) + "/c"));
    site.on("GET", "/c", tests::json_response(200, "done"));
    HttpClient http("agent", FOLLOWING);
    Request request{Method::Get, "http://me:secret@127.0.0.1:" + std::to_string(site.port()) + "/a"};
    request.headers = {
        {"Cookie", "session=1"}, {"Proxy-Authorization", "Basic eA=="}, {"Accept", "text/plain"}};
    const auto response = http.send(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "done");
    EXPECT_EQ(response->url, site.url() + "/c");

    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[0].header("Authorization")) << "the address's own name goes to the first host";
    EXPECT_EQ(requests[0].header("Cookie"), "session=1");
    for (std::size_t hop = 1; hop < requests.size(); ++hop) {
        SCOPED_TRACE(requests[hop].path);
        EXPECT_EQ(requests[hop].header("Authorization"), std::nullopt);
        EXPECT_EQ(requests[hop].header("Proxy-Authorization"), std::nullopt);
        EXPECT_EQ(requests[hop].header("Cookie"), std::nullopt);
        EXPECT_EQ(requests[hop].header("Accept"), "text/plain");
        EXPECT_EQ(requests[hop].header("User-Agent"), "agent");
    }
}

TEST(HttpClientRedirects, APostOrAClientWithoutHopsGetsTheRedirectItself) {
    FakeSite site;
    site.on("POST", "/a", redirect_to(307, site.url() + "/b"));
    site.on("GET", "/a", redirect_to(302, site.url() + "/b"));
    site.on("GET", "/b", tests::json_response(200, "{}"));
    HttpClient following("agent", FOLLOWING);
    EXPECT_EQ(following.send({Method::Post, site.url() + "/a", {}, "body"})->status, 307);
    HttpClient plain("agent", HttpLimits{});
    const auto answer = plain.send({Method::Get, site.url() + "/a"});
    EXPECT_EQ(answer->status, 302);
    EXPECT_EQ(answer->url, site.url() + "/a");
    EXPECT_EQ(site.request_lines(), (std::vector<std::string>{"POST /a", "GET /a"}));
}

// The time limit is the whole request's, every hop included.
TEST(HttpClientRedirects, TheTimeLimitSpansEveryHop) {
    FakeSite site;
    site.on("GET", "/a", redirect_to(302, site.url() + "/b", milliseconds(400)));
    site.on("GET", "/b", redirect_to(302, site.url() + "/c", milliseconds(400)));
    site.on("GET", "/c", tests::json_response(200, "{}"));
    HttpClient http("agent", HttpLimits{.total = milliseconds(600), .max_redirects = 5});
    const auto response = http.send({Method::Get, site.url() + "/a"});
    // Each hop alone is within the limit; which hop the time runs out in depends on the machine's speed.
    ASSERT_FALSE(response);
    EXPECT_TRUE(response.error().starts_with("error sending request for url (" + site.url() + "/"))
        << response.error();
}

enum class Outcome { NoAnswer, BrokenBody, Answered };

void PrintTo(Outcome outcome, std::ostream* out) {
    *out << (outcome == Outcome::NoAnswer     ? "no answer"
             : outcome == Outcome::BrokenBody ? "a broken body"
                                              : "answered");
}

// A request that changes something goes out once: a connection that dies under it fails the request, and
// is never a reason to send it again on another. A read may go again on a new connection.
TEST(HttpClientConnections, APostGoesOutOnceWheneverItsConnectionDies) {
    struct Case {
        const char* name;
        Method method;
        const char* cut_path;  // "/warm", the read before, or "/x", the request itself
        tests::Cut cut;
        int arrivals;
        Outcome outcome;
    };
    const Case cases[] = {
        {"post, closed before the answer", Method::Post, "/x", tests::Cut::BeforeAnswer, 1,
         Outcome::NoAnswer},
        {"post, closed in its body", Method::Post, "/x", tests::Cut::InRequestBody, 1, Outcome::NoAnswer},
        {"post, closed after the head", Method::Post, "/x", tests::Cut::AfterHead, 1, Outcome::BrokenBody},
        {"post, closed in the answer", Method::Post, "/x", tests::Cut::InAnswerBody, 1, Outcome::BrokenBody},
        {"post after a connection closed while idle", Method::Post, "/warm", tests::Cut::AfterAnswer, 1,
         Outcome::Answered},
        {"read, closed before the answer", Method::Get, "/x", tests::Cut::BeforeAnswer, 2, Outcome::Answered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tests::CuttingSite site;
        const std::string method = c.method == Method::Post ? "POST" : "GET";
        site.on("GET", "/warm", 200, "{}");
        site.on(method, "/x", 200, R"({"id":"u1"})");
        site.cut(std::string(c.cut_path) == "/warm" ? "GET" : method, c.cut_path, 1, c.cut);
        HttpClient http("agent", HttpLimits{.total = std::chrono::seconds(30)});
        // The read leaves a kept-alive connection for the request to be offered.
        ASSERT_TRUE(http.send({Method::Get, site.url() + "/warm"}));
        Request request{c.method, site.url() + "/x"};
        if (c.method == Method::Post) request.body = std::string(std::size_t{1} << 18, 'x');

        const auto answer = http.send(request);
        EXPECT_EQ(site.count(method, "/x"), c.arrivals);
        const Outcome outcome = !answer                 ? Outcome::NoAnswer
                                : answer->body_complete ? Outcome::Answered
                                                        : Outcome::BrokenBody;
        EXPECT_EQ(outcome, c.outcome);
        if (!answer) {
            EXPECT_EQ(answer.error(), "error sending request for url (" + site.url() + "/x)");
        } else {
            EXPECT_EQ(answer->status, 200);
            if (answer->body_complete) {
                EXPECT_EQ(answer->body, R"({"id":"u1"})");
            }
        }
    }
}

}  // namespace
}  // namespace brondal::core
