#include "core/game/saved_variables_text.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "common/testing/error_of.hpp"
#include "common/utf8.hpp"
#include "platform/page_memory.hpp"
#include "platform/testing/temp_folder.hpp"
#include "savedvars/parser.hpp"
#include "savedvars/testing/pieces.hpp"

namespace brondal::core {
namespace {

// The text read on to its end, keeping up to `keep` bytes of each run; every run must begin with what was
// kept of the one before.
std::string all_pieces(SavedVariablesText& text, std::size_t keep = 0) {
    std::string out;
    std::string kept;
    while (true) {
        const std::string_view run = text.next_piece(kept.size());
        EXPECT_EQ(run.substr(0, kept.size()), kept);
        if (run.size() <= kept.size()) return out;
        out += run.substr(kept.size());
        kept = run.substr(run.size() - std::min(keep, run.size()));
    }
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
            // Nothing kept, a few bytes, and every run whole.
            for (const std::size_t keep : {0, 2, 1000}) {
                SCOPED_TRACE(bytes + " in pieces of " + std::to_string(piece_bytes) + " keeping " +
                             std::to_string(keep));
                auto text = SavedVariablesText::open(path, 1000, piece_bytes);
                ASSERT_TRUE(text);
                EXPECT_EQ(text->expected_size(), bytes.size());
                EXPECT_EQ(all_pieces(*text, keep), to_utf8_lossy(bytes));
                EXPECT_FALSE(text->error());
                EXPECT_TRUE(text->next_piece(0).empty());
            }
        }
    }
}

TEST(SavedVariablesText, EachReadStartsOnALine) {
    brondal::testing::TempFolder temp;
    // ASCII, so that nothing is held back and each piece's bytes after those kept are the read's own.
    const auto path = temp.write("Stats.lua", std::string(2000, 'x'));
    for (const std::size_t keep : {0, 1, 63, 64, 65, 150}) {
        SCOPED_TRACE(keep);
        auto text = SavedVariablesText::open(path, 2000, 100);
        ASSERT_TRUE(text);
        std::size_t kept = 0;
        for (std::string_view run = text->next_piece(0); run.size() > kept; run = text->next_piece(kept)) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(run.data() + kept) % platform::READ_BUFFER_ALIGNMENT,
                      0u);
            kept = std::min(keep, run.size());
        }
    }
}

TEST(SavedVariablesText, KeepsToTheLimitWhileTheFileGrows) {
    brondal::testing::TempFolder temp;
    const auto path = temp.write("Stats.lua", "X = 1\n");
    EXPECT_EQ(error_of(SavedVariablesText::open(path, 5)), make_error_code(platform::FileError::TooLarge));

    auto text = SavedVariablesText::open(path, 8, 4);
    ASSERT_TRUE(text);
    std::ofstream(path, std::ios::app) << "Y = 2\n";
    all_pieces(*text);
    EXPECT_EQ(text->error(), make_error_code(platform::FileError::TooLarge));
}

TEST(SavedVariablesText, TellsWhetherTheFileChangedWhileItWasRead) {
    brondal::testing::TempFolder temp;
    const std::string start = "X = 1\nY = 2\n";
    struct Case {
        const char* name;
        // Done to the file after the first piece has been read, or once the text has ended.
        std::function<void(const std::filesystem::path&)> after_first, after_end;
        std::string text;
        bool changed;
    };
    const auto append = [](const std::filesystem::path& path) {
        std::ofstream(path, std::ios::binary | std::ios::app) << "Z = 3\n";
    };
    const auto shorten = [](const std::filesystem::path& path) { std::filesystem::resize_file(path, 4); };
    const auto none = [](const std::filesystem::path&) {};
    const Case cases[] = {
        {"left alone", none, none, start, false},
        {"grown", append, none, start + "Z = 3\n", true},
        {"shortened", shorten, none, start.substr(0, 4), true},
        {"grown once the text had ended", none, append, start, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = temp.write("Stats.lua", start);
        auto text = SavedVariablesText::open(path, 1000, 4);
        ASSERT_TRUE(text);
        std::string read(text->next_piece(0));
        c.after_first(path);
        read += all_pieces(*text);
        c.after_end(path);
        EXPECT_EQ(read, c.text);
        EXPECT_EQ(text->changed(), c.changed);
        EXPECT_FALSE(text->error());
    }
}

// A file of more than one piece lends the rest of its buffer's first block to the parse, which keeps its
// many keys there while a long string moves the text to larger blocks.
TEST(SavedVariablesText, ParsesAsTheWholeTextWhileItLendsItsSpareMemory) {
    brondal::testing::TempFolder temp;
    std::string keys;
    for (int i = 0; i < 40'000; ++i)
        keys += "\t[\"key " + std::to_string(i) + "\"] = " + std::to_string(i) + ",\n";
    const std::string long_string = "\"" + std::string(3 * SAVED_VARIABLES_PIECE_BYTES * 4, 's') + "\"";
    const std::string texts[] = {
        "A = {\n" + keys + "}\n",
        "A = {\n" + keys + "}\nB = " + long_string + "\nC = {\n" + keys + "}\n",
        "A = " + long_string + "\nB = {\n" + keys + "}\n",
    };
    for (const std::string& whole : texts) {
        SCOPED_TRACE(std::to_string(whole.size()) + " bytes");
        const auto path = temp.write("Stats.lua", whole);
        auto text = SavedVariablesText::open(path, whole.size());
        ASSERT_TRUE(text);
        const auto parsed = savedvars::parse(*text, platform::page_memory());
        EXPECT_NE(text->spare_memory(), nullptr);
        EXPECT_EQ(savedvars::test_support::outcome_of(parsed),
                  savedvars::test_support::outcome_of(savedvars::parse(whole)));
    }
}

}  // namespace
}  // namespace brondal::core
