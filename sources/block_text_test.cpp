/*
 * Checks that BlockText joins its pieces in order across block boundaries, leaves no spare
 * capacity in the joined text and is empty after a join.
 */
#include "sources/block_text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brondal::sources {
namespace {

TEST(BlockText, JoinsPiecesInOrderAcrossBlocks) {
    // 1.5 MiB is larger than the 1 MiB largest block, so this piece gets a block of its own size.
    const std::string large(std::size_t{3} << 19, 'L');
    const std::string medium(3000, 'm');
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"empty pieces", {"", "", ""}},
        {"a few short pieces", {"{", "\"a\":1", ",", "\"b\":[]", "}"}},
        {"pieces past the first blocks", std::vector<std::string>(1000, medium + ",")},
        {"a piece larger than any block, between short ones", {"[", large, ",", medium, large, "]"}},
    };
    for (const auto& c : cases) {
        BlockText text;
        std::string expected;
        for (const auto& piece : c.pieces) {
            text.append(piece);
            expected += piece;
        }
        // A trailing char exercises the char overload, even after no pieces at all.
        text.append('.');
        expected += '.';
        const std::string joined = text.join();
        EXPECT_EQ(joined, expected) << c.what;
        // Short results are skipped, because the small-string buffer can leave capacity above
        // size.
        if (joined.size() > 15) {
            EXPECT_EQ(joined.capacity(), joined.size()) << c.what;
        }
        EXPECT_EQ(text.join(), "") << c.what;
    }
}

}  // namespace
}  // namespace brondal::sources
