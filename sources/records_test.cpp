/*
 * Checks that is_up_to_date needs both knownToSite and a zero new count on every line. An empty
 * counts list is up to date when the character is known.
 */
#include "sources/records.hpp"

#include <gtest/gtest.h>

namespace brondal::sources {
namespace {

TEST(CharacterStatus, IsUpToDateOnlyWhenKnownWithNothingNew) {
    struct Case {
        bool known;
        std::vector<std::uint64_t> news;
        bool expected;
    };
    const Case cases[] = {
        {true, {0, 0}, true},
        {true, {0, 1}, false},
        {false, {0, 0}, false},
        {true, {}, true},
    };
    for (const auto& c : cases) {
        CharacterStatus status;
        status.knownToSite = c.known;
        for (const auto n : c.news)
            status.counts.push_back({"session", 5, n});
        EXPECT_EQ(status.is_up_to_date(), c.expected);
    }
}

}  // namespace
}  // namespace brondal::sources
