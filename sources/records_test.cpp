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

TEST(CharacterStatus, WritesKeysInRecordOrder) {
    const CharacterStatus status{"Player-1-a", "Zed", "Realm", "retail", true, {{"session", 3, 1}}};
    EXPECT_EQ(status.to_json().dump(),
              R"({"guid":"Player-1-a","name":"Zed","realm":"Realm","game":"retail","knownToSite":true,)"
              R"("counts":[{"label":"session","total":3,"new":1}]})");
}

}  // namespace
}  // namespace brondal::sources
