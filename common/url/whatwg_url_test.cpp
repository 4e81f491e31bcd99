/*
 * Table-driven tests that pin how parse_http_url splits path and query, which host and port forms
 * make it fail, and how percent_decode treats complete and partial escapes. Each case goes through
 * the public functions only and names its input in any failure message.
 */
#include "common/url/whatwg_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brondal {
namespace {

// Path bytes keep their escapes, so "call%62ack" does not equal "callback". Dot segments in any
// case of "%2e" are removed, and a "#" before "?" leaves no query at all.
TEST(ParseHttpUrl, SplitsPathAndQueryAsTheStandardDoes) {
    const struct {
        std::string url;
        std::vector<std::string> path;
        std::optional<std::string> query;
    } cases[] = {
        {"http://127.0.0.1/callback?state=S", {"callback"}, "state=S"},
        {"http://127.0.0.1/./callback", {"callback"}, std::nullopt},
        {"http://127.0.0.1/a/../callback", {"callback"}, std::nullopt},
        {"http://127.0.0.1/%2e/callback", {"callback"}, std::nullopt},
        {"http://127.0.0.1/a/.%2E/callback", {"callback"}, std::nullopt},
        {"http://127.0.0.1/../../callback", {"callback"}, std::nullopt},
        {"http://127.0.0.1/callback/..", {""}, std::nullopt},
        {"http://127.0.0.1/callback/.", {"callback", ""}, std::nullopt},
        {"http://127.0.0.1/callback/", {"callback", ""}, std::nullopt},
        {"http://127.0.0.1\\callback", {"callback"}, std::nullopt},
        {"http://127.0.0.1/a\\b", {"a", "b"}, std::nullopt},
        {"http://127.0.0.1/call\tba\nck", {"callback"}, std::nullopt},
        {" \x01http://127.0.0.1/callback \n", {"callback"}, std::nullopt},
        {"http://127.0.0.1/Callback", {"Callback"}, std::nullopt},
        {"http://127.0.0.1/call%62ack", {"call%62ack"}, std::nullopt},
        {"http://127.0.0.1/a b\"<>", {"a%20b%22%3C%3E"}, std::nullopt},
        {"http://127.0.0.1", {""}, std::nullopt},
        {"http://127.0.0.1?state=S", {""}, "state=S"},
        {"http://127.0.0.1/callback?", {"callback"}, ""},
        {"http://127.0.0.1/x?c d\"'<>/?", {"x"}, "c%20d%22%27%3C%3E/?"},
        {"http://127.0.0.1/callback?state=S&code=C#state=T", {"callback"}, "state=S&code=C"},
        {"http://127.0.0.1/callback#?state=S", {"callback"}, std::nullopt},
    };
    // SCOPED_TRACE attaches the URL to every failure from the checks below.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto parsed = parse_http_url(c.url);
        // A case that fails to parse ends the whole test here, so the later cases in the table are
        // not checked.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->path, c.path);
        EXPECT_EQ(parsed->query, c.query);
    }
}

// The host decides whether the URL parses at all: after any user info, before any port.
TEST(ParseHttpUrl, FailsWhenTheHostOrPortDoesNot) {
    const struct {
        const char* url;
        bool parses;
    } cases[] = {
        {"http://127.0.0.1:8080/callback", true},
        {"http://127.0.0.1:/callback", true},
        {"http://127.0.0.1:65535/callback", true},
        {"http://127.0.0.1:65536/callback", false},
        {"http://127.0.0.1:99999/callback", false},
        {"http://127.0.0.1:80a/callback", false},
        {"http://:80/callback", false},
        {"http://127.0.0.1@/callback", false},
        {"http://127.0.0.1@example.com/callback", true},
        {"http://a@b@example.com/callback", true},
        {"http://127.0.0.1x/callback", true},
        {"http://127.0.0.1.5/callback", false},
        {"http://127.0.0.1<x/callback", false},
        {"http://127.0.0.1%/callback", false},
        {"http://127.0.0.1@[::1]/callback", true},
        {"http://[::1]:8080/callback", true},
        {"http://127.0.0.1@[::1/callback", false},
        {"http://127.0.0.1@[1:2:3:4:5:6:7:8:9]/callback", false},
        {"http://127.0.0.1@[::ffff:1.2.3.4]/callback", true},
        {"http://127.0.0.1@0x7f.1/callback", true},
        {"http://127.0.0.1@1.2.3.4.5/callback", false},
        {"http://127.0.0.1@b\xC3\xBC"
         "cher.example/callback",
         true},
        {"https://127.0.0.1/callback", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_http_url(c.url).has_value(), c.parses) << c.url;
    }
}

TEST(PercentDecode, TurnsOnlyCompleteEscapesIntoBytes) {
    // In "%%41" the first "%" is kept, since "%4" follows it, and then "%41" decodes. "%2541"
    // decodes once to "%41". "%00" and "%FF" give raw bytes, NUL included.
    const struct {
        std::string text;
        std::string decoded;
    } cases[] = {
        {"a%41b", "aAb"}, {"%4a%4A", "JJ"}, {"%41", "A"},
        {"%4", "%4"},     {"100%", "100%"}, {"%zz%4g", "%zz%4g"},
        {"%%41", "%A"},   {"%2541", "%41"}, {"%00%FF", std::string("\0\xFF", 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_decode(c.text), c.decoded) << c.text;
    }
}

}  // namespace
}  // namespace brondal
