/*
 * Checks parse_callback against state "S" with a table of targets and their expected results, and
 * query_value on one query that holds repeated, empty, unnamed and badly encoded pairs.
 */
#include "core/sign_in/browser_callback.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brondal::core {
namespace {

using Kind = BrowserCallback::Kind;

struct CallbackCase {
    std::string target;
    std::optional<BrowserCallback> expected;
};

TEST(ParseCallback, AcceptsOnlyTheCallbackOfThisSignIn) {
    const std::vector<CallbackCase> cases = {
        {"/callback?state=S&code=C", BrowserCallback{Kind::Code, "C"}},
        {"/callback?state=S&error=access_denied", BrowserCallback{Kind::Denied, ""}},
        {"/callback?state=S&error=", BrowserCallback{Kind::Denied, ""}},
        {"/callback?state=S&error", BrowserCallback{Kind::Denied, ""}},
        {"/callback?state=S&code=", std::nullopt},
        {"/callback?state=S&code=C&error=x", std::nullopt},
        {"/callback?state=S", std::nullopt},
        {"/favicon.ico", std::nullopt},
        {"/callback?code=C&state=T", std::nullopt},
        {"/callback?code=C", std::nullopt},
        {"/callback?state=s&code=C", std::nullopt},
        {"/callback?state=S&state=T&code=C", BrowserCallback{Kind::Code, "C"}},
        {"/callback?state=S&code=a%2Bb+c", BrowserCallback{Kind::Code, "a+b c"}},
        {"/callback?&&state=S&&code=C&", BrowserCallback{Kind::Code, "C"}},
        {"/callback?st%61te=S&code=C", BrowserCallback{Kind::Code, "C"}},
        {"/callback?state=S&code=%FF", BrowserCallback{Kind::Code, "\xEF\xBF\xBD"}},
        {"/callback/?state=S&code=C", std::nullopt},
        {"/Callback?state=S&code=C", std::nullopt},
        {"/call%62ack?state=S&code=C", std::nullopt},
        {"/callback/..?state=S&code=C", std::nullopt},
        {"", std::nullopt},
        {"?state=S&code=C", std::nullopt},
        // The path is the one the URL parser resolves, and a target that is no URL is no callback.
        {"/a/../callback?state=S&code=C", BrowserCallback{Kind::Code, "C"}},
        {":80a/callback?state=S&code=C", std::nullopt},
    };
    // The target goes into the failure message, since every case shares this one assertion.
    for (const auto& c : cases) {
        EXPECT_EQ(parse_callback(c.target, "S"), c.expected) << "target: " << c.target;
    }
}

TEST(QueryValue, DecodesLikeAFormAndTakesTheFirstMatch) {
    // In this query "a" appears twice, "%zz" is no valid escape, "=v" has an empty name, "d" has
    // no '=', "%E2%82" is an incomplete UTF-8 sequence and "f" holds a second '='.
    auto url = parse_http_url("http://127.0.0.1/?a=1&b=x+y%20z&a=2&c=%zz&=v&d&e=%E2%82&f=a=b");
    ASSERT_TRUE(url.has_value());
    // The first pair wins, so a=2 is never seen.
    EXPECT_EQ(query_value(*url, "a"), "1");
    EXPECT_EQ(query_value(*url, "b"), "x y z");
    // An invalid escape stays as written.
    EXPECT_EQ(query_value(*url, "c"), "%zz");
    EXPECT_EQ(query_value(*url, ""), "v");
    // A pair without '=' has an empty value, not none.
    EXPECT_EQ(query_value(*url, "d"), "");
    EXPECT_EQ(query_value(*url, "e"), "\xEF\xBF\xBD");
    // Only the first '=' splits, so the rest stays in the value.
    EXPECT_EQ(query_value(*url, "f"), "a=b");
    // Names compare exactly, so case matters.
    EXPECT_EQ(query_value(*url, "A"), std::nullopt);

    auto without_query = parse_http_url("http://127.0.0.1/callback");
    ASSERT_TRUE(without_query.has_value());
    // A URL with no query gives none for any key.
    EXPECT_EQ(query_value(*without_query, "a"), std::nullopt);
}

}  // namespace
}  // namespace brondal::core
