/*
 * Tests for Locked: holders on four threads are serialised, and only an exception that escapes a
 * guard's own scope breaks the lock, because the guard compares std::uncaught_exceptions with the
 * count taken when it was built.
 */
#include "common/locked.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace brondal {
namespace {

TEST(Locked, SerialisesHolders) {
    Locked<int> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&counter] {
            for (int i = 0; i < 10000; ++i) {
                // Each read-modify-write happens under one guard; without that, concurrent
                // increments would be lost and the total would fall short of 4 × 10000 = 40000.
                auto guard = counter.lock();
                *guard = *guard + 1;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(*counter.lock(), 40000);
}

TEST(Locked, ExceptionCaughtInsideTheHoldLeavesItUsable) {
    Locked<std::vector<int>> values;
    {
        auto guard = values.lock();
        try {
            // Caught inside the guard's scope, so by the guard's destructor the uncaught count is
            // back to its value at entry.
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {
            guard->push_back(1);
        }
    }
    EXPECT_EQ(values.lock()->size(), 1u);
}

TEST(Locked, GuardDestroyedDuringAnUnrelatedUnwindIsNotAFailedHolder) {
    Locked<int> value(1);
    struct TakesLockInDestructor {
        Locked<int>& value;
        // Runs while "unrelated" is already uncaught: the guard records 1 at entry and still sees
        // 1 when destroyed, so it does not break the lock.
        ~TakesLockInDestructor() { *value.lock() = 2; }
    };
    try {
        TakesLockInDestructor during_unwind{value};
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(*value.lock(), 2);
}

TEST(LockedDeathTest, HolderThatFailsWhileHoldingBreaksTheLock) {
    Locked<int> value(1);
    try {
        auto guard = value.lock();
        *guard = 2;
        throw std::runtime_error("failed while holding");
    } catch (const std::runtime_error&) {
    }
    EXPECT_DEATH((void)value.lock(), LOCK_BROKEN_MESSAGE);
}

}  // namespace
}  // namespace brondal
