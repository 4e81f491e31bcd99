/*
 * Tests of AutoQueue's timing, ordering, upload guard and clearing, all measured from a zero time
 * point T0 so that due times read as plain seconds.
 */
#include "core/state/auto_queue.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace brondal::core {
namespace {

using namespace std::chrono_literals;
using Instant = AutoQueue::Instant;

// The clock's epoch; the tests only take differences from it.
const Instant T0{};

std::vector<std::filesystem::path> paths(std::initializer_list<const char*> names) {
    return {names.begin(), names.end()};
}

TEST(AutoQueue, FallsDueAfterTheQuietTimeOrTheLongestWait) {
    struct Case {
        const char* name;
        std::vector<std::chrono::seconds> changes;
        std::chrono::seconds due;
    };
    // Changes every minute keep pushing the quiet deadline back, so the 900s bound wins; a last
    // change at 719s gives 899s, just under it.
    const std::vector<Case> cases = {
        {"one change", {0s}, 180s},
        {"a later change moves it", {0s, 100s}, 280s},
        {"changes every minute hit the bound",
         {0s, 60s, 120s, 180s, 240s, 300s, 360s, 420s, 480s, 540s, 600s, 660s, 720s, 780s, 840s},
         900s},
        {"a change just inside the bound", {0s, 719s}, 899s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutoQueue queue;
        for (auto at : c.changes)
            queue.add({PathKey("/wtf/a.lua")}, T0 + at);
        ASSERT_TRUE(queue.due_at().has_value());
        EXPECT_EQ(*queue.due_at() - T0, c.due);
        // One nanosecond early must return nothing, and exactly on time must take the path and
        // leave no times behind.
        EXPECT_TRUE(queue.take_due(T0 + c.due - 1ns, {}).empty());
        EXPECT_EQ(queue.take_due(T0 + c.due, {}), paths({"/wtf/a.lua"}));
        EXPECT_FALSE(queue.due_at().has_value());
        EXPECT_TRUE(queue.paths().empty());
    }
}

TEST(AutoQueue, KeepsEachPathOnceInPathOrder) {
    AutoQueue queue;
    queue.add({PathKey("/wtf/b.lua"), PathKey("/wtf/a.lua")}, T0);
    // The test expects /wtf//a.lua to equal the queued a.lua as a PathKey, so three keys remain
    // and the times come from 0s and 1s: 1s + 180s = 181s.
    queue.add({PathKey("/wtf//a.lua"), PathKey("/wtf/./c.lua")}, T0 + 1s);
    queue.add({}, T0 + 100s);
    EXPECT_EQ(*queue.due_at() - T0, 181s) << "an empty batch is no change";
    auto taken = queue.take_due(T0 + 181s, {});
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(PathKey(taken[0]), PathKey("/wtf/a.lua"));
    EXPECT_EQ(PathKey(taken[1]), PathKey("/wtf/b.lua"));
    EXPECT_EQ(PathKey(taken[2]), PathKey("/wtf/c.lua"));
}

TEST(AutoQueue, WaitsWhileAnyQueuedPathIsUploading) {
    AutoQueue queue;
    queue.add({PathKey("/wtf/a.lua"), PathKey("/wtf/b.lua")}, T0);
    // b.lua, spelled another way, is uploading, so neither path is taken; an unrelated upload does
    // not block the queue.
    EXPECT_TRUE(queue.take_due(T0 + 1000s, {PathKey("/wtf/./b.lua")}).empty());
    EXPECT_EQ(queue.paths().size(), 2u);
    EXPECT_EQ(queue.take_due(T0 + 1000s, {PathKey("/wtf/other.lua")}), paths({"/wtf/a.lua", "/wtf/b.lua"}));
}

TEST(AutoQueue, ClearEmptiesTheQueueAndItsTimes) {
    AutoQueue queue;
    queue.add({PathKey("/wtf/a.lua")}, T0);
    queue.clear();
    EXPECT_FALSE(queue.due_at().has_value());
    EXPECT_TRUE(queue.take_due(T0 + 1000s, {}).empty());
    queue.add({PathKey("/wtf/a.lua")}, T0 + 2000s);
    EXPECT_EQ(*queue.due_at() - T0, 2180s) << "the first change starts afresh after a clear";
}

}  // namespace
}  // namespace brondal::core
