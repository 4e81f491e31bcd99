/*
 * Tests ordering across numbers, pre-release and build parts, refusal of malformed texts, and
 * printing of the normal form after stripping "v".
 */
#include "app/update/semantic_version.hpp"

#include <gtest/gtest.h>

namespace brondal::app::update {
namespace {

// A parse failure is reported, but 0.0.0 is returned so that the test keeps running.
SemanticVersion version(std::string_view text) {
    auto parsed = parse_semantic_version(text);
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error());
    return parsed ? *parsed : SemanticVersion{};
}

TEST(SemanticVersion, OrdersByNumbersThenPreReleaseThenBuild) {
    // Each version is lower than the next one.
    const char* ascending[] = {
        "0.3.9",          "0.3.10",         "0.3.11-alpha",    "0.3.11-alpha.1", "0.3.11-alpha.beta",
        "0.3.11-beta",    "0.3.11-beta.2",  "0.3.11-beta.11",  "0.3.11-rc.1",    "0.3.11",
        "0.3.11+build.1", "0.3.11+build.2", "0.3.11+build.10", "0.3.11+build.x", "0.3.12-beta.1",
        "0.3.12",         "0.4.0",          "1.0.0",           "10.0.0",
    };
    // Each adjacent pair is checked in both directions, which exercises the less and greater
    // results of one comparison.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(version(ascending[i]), version(ascending[i + 1]))
            << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(version(ascending[i + 1]), version(ascending[i]))
            << ascending[i + 1] << " > " << ascending[i];
    }
    EXPECT_EQ(version("1.2.3-rc.1+b.7"), version("1.2.3-rc.1+b.7"));
}

TEST(SemanticVersion, RefusesWhatIsNotAFullVersion) {
    for (const char* text :
         {"0.4", "1", "1.2.3.4", "", "1..3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
          "1.2.3-a_b", "a.b.c", "1.2.3 ", " 1.2.3", "v1.2.3", "1.2.99999999999999999999"}) {
        EXPECT_FALSE(parse_semantic_version(text)) << '"' << text << '"';
    }
    // Leading zeros are allowed in build identifiers only.
    EXPECT_TRUE(parse_semantic_version("1.2.3+007"));
}

TEST(SemanticVersion, WritesTheNormalFormWithoutVPrefix) {
    EXPECT_EQ(to_string(version(without_v_prefix("vv0.4.0-beta.1+exp.sha.5114f85"))),
              "0.4.0-beta.1+exp.sha.5114f85");
    EXPECT_EQ(without_v_prefix("v"), "");
    EXPECT_EQ(without_v_prefix("1.0.0"), "1.0.0");
}

}  // namespace
}  // namespace brondal::app::update
