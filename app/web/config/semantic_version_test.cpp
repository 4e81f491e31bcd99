/*
 * Checks parse_semantic_version on valid versions, comparing every field, and on malformed text,
 * comparing the exact error message.
 */
#include "app/web/config/semantic_version.hpp"

#include <gtest/gtest.h>

namespace brondal::web {
namespace {

TEST(ParseSemanticVersion, ReadsTheParts) {
    struct Case {
        const char* text;
        SemanticVersion version;
    };
    const Case cases[] = {
        {"0.3.11", {0, 3, 11, "", ""}},
        {"1.0.0-rc.1", {1, 0, 0, "rc.1", ""}},
        {"1.2.3-alpha-2+build.7", {1, 2, 3, "alpha-2", "build.7"}},
        {"1.2.3+001", {1, 2, 3, "", "001"}},
        {"18446744073709551615.0.0", {18446744073709551615u, 0, 0, "", ""}},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_semantic_version(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.version) << c.text;
    }
}

TEST(ParseSemanticVersion, RefusesWhatIsNoSemanticVersion) {
    for (const char* text :
         {"", "0.3", "0.3.11.0", "v0.3.11", "01.3.11", "0.3.x", "0.3.11-", "0.3.11+", "0.3.11-rc..1",
          "0.3.11-01", "0.3.11-r$c", "18446744073709551616.0.0", " 0.3.11"}) {
        const auto parsed = parse_semantic_version(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), std::string("invalid semantic version: ") + text);
    }
}

}  // namespace
}  // namespace brondal::web
