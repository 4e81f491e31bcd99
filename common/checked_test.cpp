/*
 * Checks checked_add, checked_sub and checked_mul on int64 values next to the minimum and maximum,
 * and unsigned wraparound below zero and above the maximum.
 */
#include "common/checked.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace brondal {
namespace {

constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
constexpr auto MIN = std::numeric_limits<std::int64_t>::min();

TEST(Checked, NoneExactlyWhenTheResultDoesNotFit) {
    struct Case {
        std::int64_t a;
        std::int64_t b;
        std::optional<std::int64_t> sum, difference, product;
    };
    // Each row lists the sum, difference and product of a and b. In {MIN, -1}, MIN + -1 and MIN *
    // -1 both fall outside the range, while in the last row -1 - MAX lands exactly on MIN.
    const Case cases[] = {
        {2, 3, 5, -1, 6},
        {MAX, 0, MAX, MAX, 0},
        {MAX, 1, std::nullopt, MAX - 1, MAX},
        {MIN, -1, std::nullopt, MIN + 1, std::nullopt},
        {MIN, 1, MIN + 1, std::nullopt, MIN},
        {0, MIN, MIN, std::nullopt, 0},
        {MAX / 2 + 1, 2, MAX / 2 + 3, MAX / 2 - 1, std::nullopt},
        {-1, MAX, MAX - 1, MIN, -MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ(checked_add(c.a, c.b), c.sum);
        EXPECT_EQ(checked_sub(c.a, c.b), c.difference);
        EXPECT_EQ(checked_mul(c.a, c.b), c.product);
    }
    // Unsigned results that would wrap are reported as none as well.
    EXPECT_EQ(checked_sub<std::uint64_t>(0, 1), std::nullopt);
    EXPECT_EQ(checked_add<std::uint64_t>(std::numeric_limits<std::uint64_t>::max(), 1), std::nullopt);
}

}  // namespace
}  // namespace brondal
