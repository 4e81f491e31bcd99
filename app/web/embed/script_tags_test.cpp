/*
 * Checks how script tags are read from HTML and how script sources map to asset keys.
 */
#include "app/web/embed/script_tags.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brondal::web {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::Optional;

TEST(ExternalScripts, ReadsSourceAndIntegrityInAnyQuotingAndCase) {
    // One inline script, skipped for lacking src; one upper-case tag with mixed quoting; one bare
    // value with a flag attribute; a "<scripts" tag that must not count; and one tag split by
    // newlines that ends without '>'.
    const auto scripts = external_scripts(
        "<script>inline()</script>"
        "<SCRIPT type=module Src='/a.js' INTEGRITY=\"sha256-x\"></SCRIPT>"
        "<script src=/b.js defer></script>"
        "<scripts src=\"/not-a-script.js\"></scripts>"
        "<script\nsrc=\"/c.js\"\nintegrity=sha256-c>");
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0].src, "/a.js");
    EXPECT_THAT(scripts[0].integrity, Optional(std::string("sha256-x")));
    EXPECT_EQ(scripts[1].src, "/b.js");
    EXPECT_EQ(scripts[1].integrity, std::nullopt);
    EXPECT_EQ(scripts[2].src, "/c.js");
    EXPECT_THAT(scripts[2].integrity, Optional(std::string("sha256-c")));
}

TEST(ExternalScripts, AnUnterminatedTagEndsTheScan) {
    // The unterminated quoted value runs to the end of the text and still counts as a script.
    EXPECT_THAT(external_scripts("<script src=\"/a.js"), ElementsAre(Field(&ScriptTag::src, "/a.js")));
}

// A relative source resolves against the document's folder, so "a.js" from "/pages/one.html"
// becomes "/pages/a.js". A scheme or a "//" prefix gives no key.
TEST(AssetKeyOf, ResolvesAgainstTheDocumentsFolder) {
    struct Case {
        const char* src;
        const char* document;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {"/assets/a.js", "/index.html", "/assets/a.js"},
        {"assets/a.js", "/index.html", "/assets/a.js"},
        {"./assets/a.js", "/index.html", "/assets/a.js"},
        {"a.js", "/pages/one.html", "/pages/a.js"},
        {"https://cdn.example/a.js", "/index.html", std::nullopt},
        {"//cdn.example/a.js", "/index.html", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(asset_key_of(c.src, c.document), c.key) << c.src;
}

}  // namespace
}  // namespace brondal::web
