/*
 * Checks the addresses built from an ApiClient's base: only trailing slashes leave the base, pages
 * are appended below it, the sign-in page gets a form-encoded query on a normalised address, and
 * origins compare by scheme, host and port. Each table case streams its input into the failure
 * message so a failing case names itself.
 */
#include "core/api/site_urls.hpp"

#include <gtest/gtest.h>

namespace brondal::core {
namespace {

TEST(ApiClientBase, LosesEveryTrailingSlashAndNothingElse) {
    struct Case {
        const char* given;
        const char* base;
    };
    for (const auto& [given, base] : {
             // Inner doubled slashes, spaces, letter case and non-ASCII bytes stay; a base of
             // slashes alone becomes empty.
             Case{"https://site.example///", "https://site.example"},
             Case{"https://site.example/a//b/", "https://site.example/a//b"},
             Case{" https://Site.Example ", " https://Site.Example "},
             Case{"https://site.example/caf\xc3\xa9", "https://site.example/caf\xc3\xa9"},
             Case{"///", ""},
             Case{"", ""},
         }) {
        EXPECT_EQ(ApiClient(given, std::nullopt).base(), base) << given;
    }
    // An empty base leaves just "/api" before the path.
    EXPECT_EQ(ApiClient("///", std::nullopt).api_url("/me"), "/api/me");
    EXPECT_EQ(ApiClient("https://site.example/", std::nullopt).api_url("/guild/sync-state"),
              "https://site.example/api/guild/sync-state");
}

TEST(SiteUrls, PagesBelowTheBase) {
    const ApiClient client("https://site.example/", std::nullopt);
    EXPECT_EQ(my_data_url(client), "https://site.example/me");
    EXPECT_EQ(done_url(client, "signed-in"), "https://site.example/link/done?result=signed-in");
    // The result goes in unescaped, so the space and the ampersand pass through as they are.
    EXPECT_EQ(done_url(client, "a b&c"), "https://site.example/link/done?result=a b&c");
}

TEST(AuthorizeUrl, QueryPairsInOrderFormEncoded) {
    const ApiClient client("https://site.example", std::nullopt);
    EXPECT_EQ(authorize_url(client, 53124, "abc-_", "st.ate", std::nullopt),
              "https://site.example/link/authorize?port=53124&challenge=abc-_&state=st.ate");
    EXPECT_EQ(authorize_url(client, 1, "c", "s", "windows"),
              "https://site.example/link/authorize?port=1&challenge=c&state=s&os=windows");
    // Only letters, digits and "*-._" stay as they are: the space turns into "+", "~" becomes %7E,
    // and each non-ASCII byte gets an upper-case hex escape.
    EXPECT_EQ(authorize_url(client, 80, "a b*~/+=&%", "\xc3\xa9", std::nullopt),
              "https://site.example/link/authorize?port=80&challenge=a+b*%7E%2F%2B%3D%26%25&state=%C3%A9");
}

TEST(AuthorizeUrl, WritesTheAddressInItsNormalForm) {
    struct Case {
        const char* base;
        const char* page;
    };
    for (const auto& [base, page] : {
             // Scheme and host come out in lower case and the default port 443 is dropped; a
             // non-default port and a base path stay.
             Case{"HTTPS://Site.EXAMPLE:443", "https://site.example/link/authorize"},
             Case{"http://127.0.0.1:8080/", "http://127.0.0.1:8080/link/authorize"},
             Case{"http://localhost/brondal", "http://localhost/brondal/link/authorize"},
         }) {
        EXPECT_EQ(authorize_url(ApiClient(base, std::nullopt), 9, "c", "s", std::nullopt),
                  std::string(page) + "?port=9&challenge=c&state=s")
            << base;
    }
}

TEST(AuthorizeUrl, NoneWhenTheSiteAddressIsNoUrl) {
    // Empty or slash-only bases, a base without a scheme, a space in the host and an empty host
    // all give none.
    for (const char* base : {"", "///", "site.example", "https://bad host.example", "https://:443"}) {
        EXPECT_EQ(authorize_url(ApiClient(base, std::nullopt), 9, "c", "s", "windows"), std::nullopt) << base;
    }
}

TEST(SameOrigin, ComparesSchemeHostAndPort) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    for (const auto& [a, b, same] : {
             // Upper-case host letters and an explicit 443 still match; the part before "@" is
             // only user info, so the host of that case is evil.example.
             Case{"https://site.example/api/uploads/1", "https://site.example", true},
             Case{"https://SITE.example:443/x", "https://site.example", true},
             Case{"http://127.0.0.1:8080/api/x", "http://127.0.0.1:8080", true},
             Case{"http://127.0.0.1:8081/api/x", "http://127.0.0.1:8080", false},
             Case{"http://site.example/x", "https://site.example", false},
             Case{"https://cdn.site.example/x", "https://site.example", false},
             Case{"https://site.example.evil.example/x", "https://site.example", false},
             Case{"https://site.example@evil.example/x", "https://site.example", false},
             Case{"/api/x", "", false},
             Case{"not a url", "not a url", false},
         }) {
        // Two unparsable strings are not one origin even when equal, since the first one must
        // parse.
        EXPECT_EQ(same_origin(a, b), same) << a << " vs " << b;
    }
}

}  // namespace
}  // namespace brondal::core
