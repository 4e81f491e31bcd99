/*
 * Tests the browser sign-in end to end against a fake site. PkceSite plays the site: its
 * authorization page redirects straight to the loopback callback, and its token endpoint checks
 * the verifier against the remembered challenge. The SignIn fixture starts sign-ins and runs
 * sign_in_finish on another thread, while LoopbackClient and follow play the browser.
 */
#include "core/sign_in/sign_in.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/crypto.hpp"
#include "common/testing/error_of.hpp"
#include "common/url/whatwg_url.hpp"
#include "core/sign_in/browser_callback.hpp"
#include "core/sign_in/stored_sign_in.hpp"
#include "core/testing/loopback_client.hpp"
#include "core/testing/recording_shell.hpp"
#include "core/testing/test_state.hpp"
#include "tests/fake_site.hpp"

namespace brondal::core {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackClient;
using testing::request_head;

// A 10s timeout, a 20ms cancel poll and a 1s read timeout.
const SignInLimits QUICK{10s, 20ms, 1s};

Settings site_settings(const tests::FakeSite& site) {
    Settings settings;
    settings.serverUrl = site.url();
    return settings;
}

// The site's side of PKCE: it remembers the challenge of the authorization address and gives the token
// only for the issued code with the verifier that hashes to it.
class PkceSite {
  public:
    PkceSite() {
        // The authorization page: the user agrees at once and is sent back to the uploader's listener.
        site.on("GET", "/link/authorize", [this](const tests::RecordedRequest& request) {
            // The challenge in the address becomes the one the token endpoint checks.
            expect(request.query_value("challenge").value_or(""));
            // The callback carries the port and state from the authorization query and the fixed
            // code "the-code".
            std::string callback = "http://127.0.0.1:" + request.query_value("port").value_or("0") +
                                   "/callback?state=" + request.query_value("state").value_or("") +
                                   "&code=the-code";
            tests::FakeResponse redirect;
            redirect.status = 302;
            redirect.content_type = "text/plain";
            redirect.headers = {{"Location", callback}};
            return redirect;
        });
        site.on("POST", "/api/uploader/token", [this](const tests::RecordedRequest& request) {
            auto body = nlohmann::json::parse(request.body, nullptr, false);
            // The lock pairs with expect, which the test thread calls.
            std::lock_guard lock(mutex_);
            // A token is issued only for a body with exactly two keys, the issued code, and a
            // verifier whose SHA-256, base64url-encoded, equals the challenge.
            if (!body.is_object() || body.size() != 2 || body.value("code", "") != "the-code" ||
                base64url_encode(sha256(body.value("verifier", ""))) != challenge_) {
                return tests::json_response(400, R"({"message":"bad"})");
            }
            return tests::json_response(200, R"({"access_token":"token-1","battletag":"Tester#1234"})");
        });
    }
    void expect(std::string challenge) {
        std::lock_guard lock(mutex_);
        challenge_ = std::move(challenge);
    }

    tests::FakeSite site;

  private:
    std::mutex mutex_;
    std::string challenge_;
};

struct Authorization {
    std::uint16_t port = 0;
    std::string challenge;
    std::string state;
    std::string os;
};

// Gives the port, challenge, state and os of an authorization address, or empty fields after a
// failed expectation.
Authorization read_authorization(const std::string& address) {
    auto url = parse_http_url(address);
    EXPECT_TRUE(url.has_value()) << address;
    if (!url) return {};
    EXPECT_EQ(url->path, (std::vector<std::string>{"link", "authorize"}));
    return {static_cast<std::uint16_t>(std::stoi(query_value(*url, "port").value_or("0"))),
            query_value(*url, "challenge").value_or(""), query_value(*url, "state").value_or(""),
            query_value(*url, "os").value_or("")};
}

// The exact bytes send_redirect writes, for comparing whole replies.
std::string redirect_to(const std::string& location) {
    return "HTTP/1.1 302 Found\r\nLocation: " + location +
           "\r\nContent-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

// Plays the browser's part of one request: asks `url` (an http address on 127.0.0.1) and gives the
// address of the Location header it is sent on to.
std::string follow(const std::string& url) {
    auto parsed = parse_http_url(url);
    // The port lies between the ':' after the scheme and the first '/', and the path runs from
    // that '/' on; an address that lacks either gives an empty result.
    size_t port_at = url.find(':', std::string("http://").size());
    size_t path_at = url.find('/', std::string("http://").size());
    if (!parsed || port_at == std::string::npos || path_at == std::string::npos) return "";
    LoopbackClient client(
        static_cast<std::uint16_t>(std::stoi(url.substr(port_at + 1, path_at - port_at - 1))));
    client.send("GET " + url.substr(path_at) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    std::string reply = client.read_until_closed();
    std::string lowered = reply;
    // Header names are matched on a lowercased copy, while the value is cut from the original
    // reply so its case is kept.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    size_t at = lowered.find("\r\nlocation: ");
    if (at == std::string::npos) return "";
    at += std::string("\r\nlocation: ").size();
    // The value runs to the end of its header line.
    return reply.substr(at, reply.find("\r\n", at) - at);
}

class SignIn : public ::testing::Test {
  public:
    // pkce is declared before test_state, so the site exists when its address goes into the
    // settings.
    SignIn() : test_state(sources::all_sources(), site_settings(pkce.site)) {}

    AppState& state() { return test_state.state(); }

    Authorization start() {
        auto address = sign_in_start(shell, state());
        EXPECT_TRUE(address.has_value()) << (address ? "" : address.error());
        EXPECT_TRUE(address && address->starts_with(pkce.site.url() + "/link/authorize?port="));
        auto authorization = read_authorization(address.value_or(""));
        // The site must check the challenge of this start, not one from an earlier start.
        pkce.expect(authorization.challenge);
        return authorization;
    }

    std::future<Expected<std::string, std::string>> finish(SignInLimits limits = QUICK) {
        return std::async(std::launch::async, [this, limits] { return sign_in_finish(state(), limits); });
    }

    // Until a waiting finish has taken the pending sign-in.
    void wait_until_taken() {
        // Polls up to 5000 times, 1ms apart, until finish has swapped the pending sign-in out.
        for (int i = 0; i < 5000 && state().pending_sign_in.lock()->has_value(); ++i)
            std::this_thread::sleep_for(1ms);
    }

    std::optional<std::string> stored_token() {
        auto contents = test_state.credentials.contents();
        // The token is stored under an entry named from the site address.
        auto found = contents->secrets.find(pkce.site.url() + ".com.brondal.uploader");
        if (found == contents->secrets.end()) return std::nullopt;
        return found->second;
    }

    PkceSite pkce;
    testing::TestState test_state;
    testing::RecordingShell shell;
};

TEST_F(SignIn, CompletesThroughTheBrowserWithAVerifiedChallenge) {
    auto address = sign_in_start(shell, state());
    ASSERT_TRUE(address.has_value()) << address.error();
    EXPECT_EQ(shell.record()->opened, std::vector<std::string>{*address});
    Authorization authorization = read_authorization(*address);
    // The test expects the Linux name of the operating system.
    EXPECT_EQ(authorization.os, "linux");
    // State and challenge lengths are both pinned at 43 characters.
    EXPECT_EQ(authorization.state.size(), 43u);
    EXPECT_EQ(authorization.challenge.size(), 43u);
    auto result = finish();

    // A request for another path before the callback gets a 404 and leaves the wait going.
    LoopbackClient icon(authorization.port);
    icon.send(request_head("GET /favicon.ico HTTP/1.1"));
    EXPECT_EQ(icon.read_until_closed(), NOT_FOUND_REPLY);

    // Following the authorization address on the fake site yields the loopback callback address,
    // and following that reaches the listener.
    std::string callback = follow(*address);
    ASSERT_TRUE(
        callback.starts_with("http://127.0.0.1:" + std::to_string(authorization.port) + "/callback?"));
    EXPECT_EQ(follow(callback), pkce.site.url() + "/link/done?result=signed-in");
    auto battletag = result.get();
    ASSERT_TRUE(battletag.has_value()) << battletag.error();
    EXPECT_EQ(*battletag, "Tester#1234");
    EXPECT_EQ(stored_token(), "token-1");

    auto requests = pkce.site.requests();
    // The authorization page and the token exchange are the only site requests.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/api/uploader/token");
    // The exchange carries no bearer token, and its body begins with the code followed by the
    // verifier.
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[1].header("Accept"), "application/json");
    EXPECT_EQ(requests[1].body.find("\"code\":\"the-code\",\"verifier\":\""), 1u) << requests[1].body;
    // The listener was released when the finish returned.
    EXPECT_FALSE(LoopbackClient(authorization.port).connected()) << "the listener closed";
}

TEST_F(SignIn, EndsWithTheFailureTextAndSendsTheBrowserOnAsTheOutcomeSays) {
    struct Case {
        const char* name;
        std::string query;  // after the state
        std::function<void(SignIn&)> arrange;
        std::string answer;
        // The value of result in the done address the browser is sent to.
        std::string result_word;
        // Counts token requests only; a denial makes none, since no exchange is tried.
        size_t site_requests;
    };
    const std::vector<Case> cases = {
        {"denied", "&error=access_denied", [](SignIn&) {}, "Sign-in was denied in the browser.", "denied", 0},
        {"wrong code", "&code=other", [](SignIn&) {},
         "The site returned an error (400): The site didn't accept the sign-in. Try again.", "failed", 1},
        {"keychain fails", "&code=the-code",
         [](SignIn& t) {
             // This store failure is reset after each case, so the next case starts with a working
             // keychain.
             t.test_state.credentials.contents()->failure =
                 platform::CredentialError{platform::CredentialError::Kind::StoreFailure, "locked", 0};
         },
         "Couldn't save the sign-in to the keychain: Platform secure storage failure: locked", "failed", 1},
        {"site busy", "&code=the-code",
         [](SignIn& t) { t.pkce.site.on("POST", "/api/uploader/token", tests::json_response(429, "{}")); },
         "The site is busy. Try again in a minute.", "failed", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests are counted as a difference, since the site keeps those of earlier cases.
        size_t requests_before = pkce.site.requests().size();
        c.arrange(*this);
        Authorization authorization = start();
        auto result = finish();
        LoopbackClient browser(authorization.port);
        // The browser skips the authorization page and calls the callback directly, so only token
        // requests reach the site.
        browser.send(request_head("GET /callback?state=" + authorization.state + c.query + " HTTP/1.1"));
        EXPECT_EQ(browser.read_until_closed(),
                  redirect_to(pkce.site.url() + "/link/done?result=" + c.result_word));
        auto answer = result.get();
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), c.answer);
        EXPECT_EQ(pkce.site.requests().size() - requests_before, c.site_requests);
        test_state.credentials.contents()->failure.reset();
    }
    // No case stores a token, not even the one whose exchange succeeded before the save failed.
    EXPECT_EQ(stored_token(), std::nullopt);
}

// The user signed out while the keychain was locked, so the old token stayed stored. A sign-in whose save
// fails leaves that sign-out in force; one that saves its token makes that token the one sent.
TEST_F(SignIn, OnlyAFinishedSignInEndsASignOutTheKeychainCouldNotFinish) {
    (void)test_state.credentials.write(*sign_in_entry(pkce.site.url()), "old");
    // With the keychain locked, the sign-out cannot delete the old token, so withdraw_sign_in
    // fails and "old" stays stored.
    const auto locked = platform::CredentialError{platform::CredentialError::Kind::Locked, {}, 0};
    test_state.credentials.contents()->failure = locked;
    ASSERT_FALSE(withdraw_sign_in(state()));
    const auto sign_in = [this] {
        Authorization authorization = start();
        auto result = finish();
        LoopbackClient browser(authorization.port);
        browser.send(request_head("GET /callback?state=" + authorization.state + "&code=the-code HTTP/1.1"));
        (void)browser.read_until_closed();
        return result.get();
    };
    // The header value authorize would send, or its error text when there is none to send.
    const auto sent_token = [this] {
        ApiClient client = make_api_client(state());
        auto authorized = client.authorize(Request{Method::Get, client.api_url("/me"), {}, {}});
        if (!authorized) return authorized.error().to_text();
        return authorized->headers.front().value;
    };

    EXPECT_EQ(error_of(sign_in()), "Couldn't save the sign-in to the keychain: The keychain is locked");
    test_state.credentials.contents()->failure.reset();
    // The old token is still stored but is not sent: the earlier sign-out stays in force.
    EXPECT_EQ(stored_token(), "old");
    EXPECT_EQ(sent_token(), SIGNED_OUT_TEXT);

    // Once the keychain works again, a finished sign-in makes its token the one sent.
    EXPECT_EQ(sign_in().value_or("failed"), "Tester#1234");
    EXPECT_EQ(sent_token(), "Bearer token-1");
}

TEST_F(SignIn, CancelTimeoutAndMissingStart) {
    // Nothing is pending without a start.
    auto no_start = sign_in_finish(state(), QUICK);
    EXPECT_EQ(error_of(no_start), "Start signing in first.");

    // A cancel before the finish ends it at once, and the flag stays set until the next start.
    Authorization first = start();
    state().sign_in_cancelled.exchange(true);
    // The finish is cancelled before it waits, and the first listener is gone afterwards.
    EXPECT_EQ(error_of(finish().get()), "Sign-in cancelled.");
    EXPECT_FALSE(LoopbackClient(first.port).connected());

    // A cancel while waiting, with a browser that connects and sends nothing.
    Authorization second = start();
    auto waiting = finish();
    LoopbackClient silent(second.port);
    // Once the first finish has taken the pending sign-in, a second finish finds nothing.
    wait_until_taken();
    EXPECT_EQ(error_of(sign_in_finish(state(), QUICK)), "Start signing in first.")
        << "the first wait owns it";
    // The pause lets the first finish settle into reading the silent client before the cancel.
    std::this_thread::sleep_for(100ms);
    auto cancelled_at = std::chrono::steady_clock::now();
    state().sign_in_cancelled.exchange(true);
    EXPECT_EQ(error_of(waiting.get()), "Sign-in cancelled.");
    // The 20ms cancel poll lets the cancel end the read of the silent client without waiting for
    // its data.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 1s);
    EXPECT_EQ(silent.read_until_closed(), "");

    start();
    // A 200ms timeout with a 5s read timeout: the overall deadline ends the wait even with no
    // client.
    EXPECT_EQ(error_of(finish({200ms, 20ms, 5s}).get()), "Sign-in timed out. Try again.");
}

TEST_F(SignIn, FinishesWithTheSiteAddressOfTheMomentItBegan) {
    Authorization authorization = start();
    // The moved site expects the same challenge, since finish still uses the verifier from this
    // start.
    PkceSite moved;
    moved.expect(authorization.challenge);
    (void)update_settings(state(), [&](Settings& settings) { settings.serverUrl = moved.site.url(); });
    // Settings change between start and finish. finish uses the new address for the exchange, the
    // storage and the done redirect, so the first site gets no request.
    auto result = finish();
    LoopbackClient browser(authorization.port);
    browser.send(request_head("GET /callback?state=" + authorization.state + "&code=the-code HTTP/1.1"));
    EXPECT_EQ(browser.read_until_closed(), redirect_to(moved.site.url() + "/link/done?result=signed-in"));
    EXPECT_EQ(result.get().value_or("failed"), "Tester#1234");
    EXPECT_TRUE(pkce.site.requests().empty());
    EXPECT_EQ(test_state.credentials.contents()->secrets.count(moved.site.url() + ".com.brondal.uploader"),
              1u);
}

TEST_F(SignIn, ANewStartReplacesTheOldListenerAndAFailedOpenerStillLetsTheUserFinish) {
    Authorization first = start();
    // The second start fails only at opening the browser.
    shell.record()->open_failure = "no browser";
    auto address = sign_in_start(shell, state());
    ASSERT_FALSE(address.has_value());
    EXPECT_EQ(address.error(), "Couldn't open the browser: no browser");
    // The second start replaced the first pending sign-in and released its listener.
    EXPECT_FALSE(LoopbackClient(first.port).connected()) << "the first listener was closed";

    // The user opens the address by other means; the pending sign-in is the second one.
    std::uint16_t port = 0;
    std::string sign_in_state;
    {
        // The pending sign-in gives the port, state and challenge that the user's own browser
        // would carry.
        auto pending = state().pending_sign_in.lock();
        ASSERT_TRUE(pending->has_value());
        port = (*pending)->port;
        sign_in_state = (*pending)->state;
        pkce.expect((*pending)->pkce.challenge);
    }
    auto result = finish();
    LoopbackClient browser(port);
    browser.send(request_head("GET /callback?state=" + sign_in_state + "&code=the-code HTTP/1.1"));
    EXPECT_EQ(browser.read_until_closed(), redirect_to(pkce.site.url() + "/link/done?result=signed-in"));
    EXPECT_EQ(result.get().value_or("failed"), "Tester#1234");
}

}  // namespace
}  // namespace brondal::core
