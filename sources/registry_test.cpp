/*
 * Checks the order of all_sources and that find_source finds every listed id. It also checks that
 * ids differing in case or spacing, or empty ids, find nothing, and checks the stats source's
 * constant file name, paths and per-character scope.
 */
#include "sources/registry.hpp"

#include <gtest/gtest.h>

namespace brondal::sources {
namespace {

TEST(Registry, ListsSourcesInFixedOrderAndFindsByExactId) {
    const auto sources = all_sources();
    std::vector<std::string_view> ids;
    for (const auto& source : sources)
        ids.push_back(source->id());
    EXPECT_EQ(ids, (std::vector<std::string_view>{"stats", "guild", "fishing"}));

    for (const auto id : ids) {
        const auto* found = find_source(sources, id);
        ASSERT_NE(found, nullptr) << id;
        EXPECT_EQ(found->id(), id);
    }
    for (std::string_view id : {"Stats", "stats ", ""})
        EXPECT_EQ(find_source(sources, id), nullptr) << id;
    // An empty list finds nothing rather than failing.
    EXPECT_EQ(find_source({}, "stats"), nullptr);
}

TEST(Registry, StatsSourceConstants) {
    const auto sources = all_sources();
    // front() is the stats source because the first test fixes that order.
    const auto& stats = *sources.front();
    EXPECT_EQ(stats.title(), "Stats");
    EXPECT_EQ(stats.file_name(), "Brondal_Stats.lua");
    EXPECT_FALSE(stats.account_wide());
    EXPECT_EQ(stats.sync_state_path(), "/sync-state");
    EXPECT_EQ(stats.uploads_path(), "/uploads");
}

}  // namespace
}  // namespace brondal::sources
