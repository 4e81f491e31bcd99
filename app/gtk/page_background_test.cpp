/*
 * Checks page_background against a table of sheets, each with the colour expected or none. The
 * cases cover var() lookups with and without a fallback, the last value winning, commented-out
 * rules, other selectors, at-rules and an unclosed block. A second test runs it on the program's
 * own embedded style sheets and requires a colour that GDK can parse.
 */
#include "app/gtk/page_background.hpp"

#include <gtest/gtest.h>

#include "app/web/embed/tables.hpp"

namespace brondal::gtk {
namespace {

TEST(PageBackground, IsTheBodysBackgroundWithItsVariableLookedUp) {
    struct Case {
        const char* sheet;
        std::optional<std::string> colour;
    };
    const Case cases[] = {
        {":root {\n  --bg: #0c1118;\n  --card: #121821;\n}\nbody {\n  margin: 0;\n  background: "
         "var(--bg);\n}\n",
         "#0c1118"},
        {"body { margin: 0; background: #17324d; color: #f0f0f0; }", "#17324d"},
        {"html, body { background-color: rgb(1, 2, 3) }", "rgb(1, 2, 3)"},
        // The last value given wins, across rules too.
        {"body { background: #111; background-color: #222 } body { background: #333 }", "#333"},
        {"body { background: var(--missing, #444) }", "#444"},
        {"/* body { background: #555 } */ body { color: #fff }", std::nullopt},
        {"body.dark { background: #666 } main { background: #777 }", std::nullopt},
        // Only for some screens: not what the page paints everywhere.
        {"@media (min-width: 2000px) { body { background: #888 } } body { color: #fff }", std::nullopt},
        {"@import url(other.css); :root { --bg: #999 } body { background: var(--bg) }", "#999"},
        {"body { background: var(--missing) }", std::nullopt},
        {"body { background: #aaa", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page_background(c.sheet), c.colour) << c.sheet;
}

TEST(PageBackground, IsAColourInTheProgramsOwnPage) {
    std::optional<std::string> colour;
    for (const web::EmbeddedAsset& asset : page_assets().assets) {
        // An exact match on the content type, where paint_page_background accepts any type
        // containing "text/css". `colour` ends as the last sheet's result, even when that result
        // is none.
        if (asset.content_type != "text/css") continue;
        // value() throws when a sheet fails to decompress, which fails the test.
        colour = page_background(web::decompress(asset).value());
    }
    ASSERT_TRUE(colour) << "the page's style sheet gives the body no background";
    GdkRGBA rgba;
    EXPECT_TRUE(gdk_rgba_parse(&rgba, colour->c_str())) << *colour;
}

}  // namespace
}  // namespace brondal::gtk
