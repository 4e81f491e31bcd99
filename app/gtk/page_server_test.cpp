/*
 * Tests the page server against the test page files on disk, and the own-origin helpers. The
 * server's context is built from the embedded test page assets, and each served body is compared
 * with the file of the same name under PAGES.
 */
#include "app/gtk/page_server.hpp"

#include <gtest/gtest.h>

#include "app/web/config/build_context.hpp"
#include "app/web/config/security_policy.hpp"
#include "platform/testing/temp_folder.hpp"

// The embedded form of the files under PAGES; the served bodies must match those files.
const brondal::web::EmbeddedAssets& desktop_test_page_assets();

namespace brondal::gtk {
namespace {

const std::filesystem::path PAGES = BRONDAL_DESKTOP_TEST_PAGES;

web::AppContext test_context() {
    // The tests assume the test assets always build a context.
    return web::build_context(desktop_test_page_assets()).value();
}

TEST(ServePageFile, GivesEachFileDecompressedWithItsContentType) {
    const web::AppContext context = test_context();
    PageServer server(context);
    struct Case {
        const char* key;
        const char* file;
        const char* content_type;
    };
    const Case cases[] = {
        {"/index.html", "index.html", "text/html"},
        {"/assets/test.js", "assets/test.js", "text/javascript"},
        {"/assets/test.css", "assets/test.css", "text/css"},
        {"/icon.png", "icon.png", "image/png"},
    };
    // The second request is answered from what the first one decompressed.
    for (int request = 1; request <= 2; ++request) {
        // The second pass is answered from the kept bodies, which must still equal the files byte
        // for byte, the binary icon included.
        for (const Case& c : cases) {
            const ServedFile file = server.serve("app", c.key);
            EXPECT_EQ(file.status, 200) << c.key << request;
            EXPECT_EQ(file.content_type, c.content_type) << c.key << request;
            EXPECT_EQ(file.body, testing::read_file(PAGES / c.file)) << c.key << request;
        }
    }
}

TEST(ServePageFile, OnlyTheDocumentCarriesThePolicyWithTheScriptsHash) {
    const web::AppContext context = test_context();
    const std::string index = testing::read_file(PAGES / "index.html");
    // 18 is the length of `integrity="sha256-`, so start is the first character of the digest.
    const std::size_t start = index.find("integrity=\"sha256-") + 18;
    const std::string digest = index.substr(start, index.find('"', start) - start);
    // A SHA-256 digest is 32 bytes, which base64 writes as 44 characters with padding.
    ASSERT_EQ(digest.size(), 44u);

    PageServer server(context);
    const ServedFile document = server.serve("app", "/index.html");
    // The document's policy is the base policy with a script-src that allows only that script's
    // hash.
    EXPECT_EQ(document.content_security_policy,
              std::string(web::CONTENT_SECURITY_POLICY) + "; script-src 'sha256-" + digest + "'");
    for (const char* key : {"/assets/test.js", "/assets/test.css", "/icon.png"}) {
        EXPECT_EQ(server.serve("app", key).content_security_policy, std::nullopt) << key;
    }
}

TEST(ServePageFile, AnythingElseIsNotFound) {
    const web::AppContext context = test_context();
    PageServer server(context);
    // The path is looked up as given: no slash, another letter case or an unresolved ".." segment
    // each miss, as does any host but "app", the empty one included.
    for (const auto& [host, path] :
         std::initializer_list<std::pair<const char*, const char*>>{{"app", "/"},
                                                                    {"app", "/missing.html"},
                                                                    {"app", "index.html"},
                                                                    {"app", "/INDEX.HTML"},
                                                                    {"app", "/assets/../index.html"},
                                                                    {"other", "/index.html"},
                                                                    {"", "/index.html"}}) {
        const ServedFile file = server.serve(host, path);
        EXPECT_EQ(file.status, 404) << host << path;
        // A not-found answer never carries a policy.
        EXPECT_EQ(file.content_security_policy, std::nullopt);
    }
}

TEST(IsOwnOrigin, IsExactlyTheProgramsSchemeAndHost) {
    struct Case {
        const char* uri;
        bool own;
    };
    // Only the exact scheme and host pass: an upper-case host, a port, userinfo, a host that
    // merely starts with "app", another scheme and an empty string all fail.
    const Case cases[] = {
        {"brondal://app/index.html", true},
        {"brondal://app/", true},
        {"brondal://app/assets/x.js?y#z", true},
        {"brondal://App/index.html", false},
        {"brondal://app:80/index.html", false},
        {"brondal://user@app/index.html", false},
        {"brondal://app.evil/index.html", false},
        {"brondal://other/index.html", false},
        {"http://app/index.html", false},
        {"about:blank", false},
        {"file:///index.html", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_own_origin(c.uri), c.own) << c.uri;
}

TEST(OwnOriginAddress, PutsThePageOnTheOrigin) {
    EXPECT_EQ(own_origin_address("index.html"), "brondal://app/index.html");
    // A leading slash is dropped rather than doubled.
    EXPECT_EQ(own_origin_address("/index.html"), "brondal://app/index.html");
}

}  // namespace
}  // namespace brondal::gtk
