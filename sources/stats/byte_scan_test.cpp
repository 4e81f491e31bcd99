#include "sources/stats/byte_scan.hpp"

#include <gtest/gtest.h>

namespace brondal::sources::stats {
namespace {

// Tests run the reader in each form through it, so it must never reach past what the processor runs.
TEST(NarrowedSimd, OnlyNarrowsAndGivesBackTheFormBefore) {
    const Simd processor = processor_simd();
    EXPECT_EQ(widest_simd(), processor);
    {
        const NarrowedSimd widest(Simd::avx2);
        EXPECT_EQ(widest_simd(), processor);
        {
            const NarrowedSimd baseline(Simd::baseline);
            EXPECT_EQ(widest_simd(), Simd::baseline);
            const NarrowedSimd wider_again(Simd::avx2);
            EXPECT_EQ(widest_simd(), Simd::baseline);
        }
        EXPECT_EQ(widest_simd(), processor);
    }
    EXPECT_EQ(widest_simd(), processor);
}

}  // namespace
}  // namespace brondal::sources::stats
