#include "common/unicode_space.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brondal {
namespace {

// Unicode's 25 White_Space characters, as UTF-8.
const std::string WHITE_SPACE[] = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

TEST(TrimUnicodeWhiteSpace, RemovesEveryWhiteSpaceCharacterAtEitherEnd) {
    for (const auto& space : WHITE_SPACE) {
        EXPECT_EQ(trim_unicode_white_space(space + "a" + space + "b" + space + space), "a" + space + "b")
            << space;
    }
    std::string all;
    for (const auto& space : WHITE_SPACE)
        all += space;
    EXPECT_EQ(trim_unicode_white_space(all + "x" + all), "x");
    EXPECT_EQ(trim_unicode_white_space(all), "");
    EXPECT_EQ(trim_unicode_white_space(""), "");
}

TEST(TrimUnicodeWhiteSpace, KeepsWhatIsNotWhiteSpace) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        // Invisible, or once counted as a space, but not White_Space.
        {"\u200B x \u200B", "\u200B x \u200B"},
        {"\uFEFFx\uFEFF", "\uFEFFx\uFEFF"},
        {"\u180E x", "\u180E x"},
        {"\u2060x \u2060", "\u2060x \u2060"},
        {"\x1Cx\x1F", "\x1Cx\x1F"},
        // Bytes that are not UTF-8 end the trim: a lone lead or trail byte, a cut-off space, an overlong
        // encoding of the space.
        {" \xE2 x \x80 ", "\xE2 x \x80"},
        {"\xE3\x80 x \xE3\x80", "\xE3\x80 x \xE3\x80"},
        {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
        {"\u3000\xFF\u3000", "\xFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << '"' << c.text << '"';
}

}  // namespace
}  // namespace brondal
