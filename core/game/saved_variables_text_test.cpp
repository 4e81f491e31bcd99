#include "core/game/saved_variables_text.hpp"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/utf8.hpp"
#include "platform/testing/temp_folder.hpp"

namespace brondal::core {
namespace {

std::string all_pieces(SavedVariablesText& text) {
    std::string out;
    for (std::string_view piece; !(piece = text.next_piece()).empty();)
        out += piece;
    return out;
}

TEST(SavedVariablesText, PiecesDecodeAsTheWholeFileDoes) {
    brondal::testing::TempFolder temp;
    const std::string texts[] = {
        "X = \"plain\"\n",
        "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",  // only multi-byte characters: no ASCII to cut after
        "a\xE2\x82"
        "b\xE2\x82",                              // cut sequences before ASCII and at the very end
        "\xC0\xAF\xF0\x9F\x98\x80\xED\xA0\x80z",  // overlong, four-byte, surrogate
        "\xFF\xFE\xFD",
        // A run of non-ASCII bytes longer than the smaller pieces, then a cut four-byte sequence.
        "x\xC3\xA9y\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xF0\x9F\x98z\xFF",
        "",
    };
    for (const std::string& bytes : texts) {
        const auto path = temp.write("Stats.lua", bytes);
        for (const std::size_t piece_bytes : {1, 2, 3, 5, 4096}) {
            SCOPED_TRACE(bytes + " in pieces of " + std::to_string(piece_bytes));
            auto text = SavedVariablesText::open(path, 1000, piece_bytes);
            ASSERT_TRUE(text);
            EXPECT_EQ(text->size_at_open(), bytes.size());
            EXPECT_EQ(all_pieces(*text), to_utf8_lossy(bytes));
            EXPECT_FALSE(text->error());
            EXPECT_TRUE(text->next_piece().empty());
        }
    }
}

TEST(SavedVariablesText, KeepsToTheLimitWhileTheFileGrows) {
    brondal::testing::TempFolder temp;
    const auto path = temp.write("Stats.lua", "X = 1\n");
    EXPECT_EQ(SavedVariablesText::open(path, 5).error(), make_error_code(platform::FileError::TooLarge));

    auto text = SavedVariablesText::open(path, 8, 4);
    ASSERT_TRUE(text);
    std::ofstream(path, std::ios::app) << "Y = 2\n";
    all_pieces(*text);
    EXPECT_EQ(text->error(), make_error_code(platform::FileError::TooLarge));
}

}  // namespace
}  // namespace brondal::core
