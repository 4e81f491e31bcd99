/*
 * Checks saturating_float_cast where a double's truncation stops fitting the target type, and
 * is_whole_float on finite, infinite and NaN input.
 */
#include "common/numeric.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace brondal {
namespace {

TEST(Numeric, SaturatingFloatCastToInt64) {
    using Limits = std::numeric_limits<std::int64_t>;
    const struct {
        double value;
        std::int64_t expected;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {3.9, 3},
        {-3.9, -3},
        {9223372036854774784.0, 9223372036854774784},  // largest float below 2^63
        {9223372036854775808.0, Limits::max()},        // 2^63
        {1e19, Limits::max()},
        {-9223372036854775808.0, Limits::min()},
        {-1e19, Limits::min()},
        {std::numeric_limits<double>::infinity(), Limits::max()},
        {-std::numeric_limits<double>::infinity(), Limits::min()},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& test : cases) {
        // Names the input in any failure, since one loop runs every case.
        SCOPED_TRACE(test.value);
        EXPECT_EQ(saturating_float_cast<std::int64_t>(test.value), test.expected);
    }
}

TEST(Numeric, SaturatingFloatCastToNarrowAndUnsignedTypes) {
    EXPECT_EQ(saturating_float_cast<std::int32_t>(2147483647.9), 2147483647);
    // 2147483648.0 is exactly max + 1, the first value the `>=` test saturates; 2147483647.9 stays
    // below it and truncates to max.
    EXPECT_EQ(saturating_float_cast<std::int32_t>(2147483648.0), 2147483647);
    EXPECT_EQ(saturating_float_cast<std::int32_t>(-2147483648.9), -2147483648);
    // -2147483649.0 is min - 1 and saturates; -2147483648.9 lies above it and truncates to min
    // itself.
    EXPECT_EQ(saturating_float_cast<std::int32_t>(-2147483649.0), -2147483648);
    // For unsigned types LOWEST - 1.0 is -1.0: -0.5 reaches 0 by truncation, -1.0 by saturation.
    EXPECT_EQ(saturating_float_cast<std::uint64_t>(-0.5), 0u);
    EXPECT_EQ(saturating_float_cast<std::uint64_t>(-1.0), 0u);
    EXPECT_EQ(saturating_float_cast<std::uint64_t>(1e20), std::numeric_limits<std::uint64_t>::max());
}

TEST(Numeric, WholeFloats) {
    EXPECT_TRUE(is_whole_float(3.0));
    EXPECT_TRUE(is_whole_float(-0.0));
    // Doubles this large have no fractional bits left, so 1e300 counts as whole.
    EXPECT_TRUE(is_whole_float(1e300));
    EXPECT_FALSE(is_whole_float(3.5));
    EXPECT_FALSE(is_whole_float(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(is_whole_float(std::numeric_limits<double>::quiet_NaN()));
}

}  // namespace
}  // namespace brondal
