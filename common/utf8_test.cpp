#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brondal {
namespace {

struct LossyCase {
    std::string input;
    std::string expected;
    std::size_t characters;
};

// "~" in `expected` stands for U+FFFD.
std::string replacements(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '~') {
            out += REPLACEMENT_CHARACTER;
        } else {
            out += c;
        }
    }
    return out;
}

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
    const LossyCase cases[] = {
        {"", "", 0},
        {"plain ascii that is longer than a word", "plain ascii that is longer than a word", 38},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", 8},
        {"\xFF", "~", 1},
        {"\xC0\xAF", "~~", 2},            // overlong: both bytes are bad leads
        {"\xE0\x80\xAF", "~~~", 3},       // overlong three-byte form
        {"\xED\xA0\x80", "~~~", 3},       // surrogate
        {"\xF4\x90\x80\x80", "~~~~", 4},  // above U+10FFFF
        {"\xE2\x82"
         "A",
         "~A", 2},                             // truncated sequence is one subpart
        {"x\xF0\x9F\x98", "x~", 2},            // truncated at the end
        {"12345678\xE2\x82", "12345678~", 9},  // after the word-sized fast path
        // The Unicode standard's own example of maximal subparts.
        {"a\xF1\x80\x80\xE1\x80\xC2"
         "b\x80"
         "c\x80\xBF"
         "d",
         "a~~~b~c~~d", 10},
    };
    for (const LossyCase& test : cases) {
        SCOPED_TRACE(test.input);
        const std::string expected = replacements(test.expected);
        EXPECT_EQ(to_utf8_lossy(test.input), expected);
        EXPECT_EQ(is_valid_utf8(test.input), expected == test.input);
        EXPECT_EQ(count_utf8_lossy_characters(test.input), test.characters);
    }
}

TEST(Utf8, AppendKeepsWhatIsThere) {
    std::string out = "head:";
    append_utf8_lossy(out, "\xC3");
    EXPECT_EQ(out, "head:" + std::string(REPLACEMENT_CHARACTER));
}

TEST(Utf8, ValidityOfBoundaryCharacters) {
    EXPECT_TRUE(is_valid_utf8("\xF4\x8F\xBF\xBF"));  // U+10FFFF
    EXPECT_TRUE(is_valid_utf8("\xED\x9F\xBF"));      // U+D7FF, just below the surrogates
    EXPECT_TRUE(is_valid_utf8(std::string("a\0b", 3)));
    EXPECT_FALSE(is_valid_utf8("\xC1\xBF"));
}

}  // namespace
}  // namespace brondal
