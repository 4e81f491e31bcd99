/*
 * Checks announcement_text against a table of texts. Texts up to MAX_ANNOUNCEMENT_BYTES come back
 * whole, and longer ones are cut between characters and closed with the three-byte "…". Every
 * result must stay within the limit and remain valid UTF-8.
 */
#include "app/gtk/announcer.hpp"

#include <gtest/gtest.h>

#include "common/utf8.hpp"

namespace brondal::gtk {
namespace {

TEST(AnnouncementText, KeepsWhatFitsAndCutsTheRestBetweenCharacters) {
    // The ellipsis takes three bytes, so a cut text keeps at most MAX_ANNOUNCEMENT_BYTES - 3 =
    // 4093 bytes.
    const std::string room(MAX_ANNOUNCEMENT_BYTES - 3, 'a');  // what a cut text keeps before its "…"
    struct Case {
        const char* what;
        std::string text;
        std::string spoken;
    };
    // The two multibyte cases work as follows: 4092 "a" bytes plus the two-byte "é" would end at
    // 4094, past the room of 4093, so "é" is dropped; 4091 "a" bytes plus "é" end at exactly 4093,
    // so it is kept.
    const Case cases[] = {
        {"a short text", "Site address saved.\nSee it on the site.",
         "Site address saved.\nSee it on the site."},
        {"a text that just fits", std::string(MAX_ANNOUNCEMENT_BYTES, 'a'),
         std::string(MAX_ANNOUNCEMENT_BYTES, 'a')},
        {"one byte too long", std::string(MAX_ANNOUNCEMENT_BYTES + 1, 'a'), room + "\xE2\x80\xA6"},
        // A two-byte character that would end one byte past the room is left out whole.
        {"a character across the cut", room.substr(1) + "\xC3\xA9" + std::string(10, 'b'),
         room.substr(1) + "\xE2\x80\xA6"},
        {"a character that ends at the cut", room.substr(2) + "\xC3\xA9" + std::string(10, 'b'),
         room.substr(2) + "\xC3\xA9\xE2\x80\xA6"},
    };
    for (const Case& c : cases) {
        const std::string spoken = announcement_text(c.text);
        EXPECT_EQ(spoken, c.spoken) << c.what;
        // Both checks hold for every case: the length bound and that no character is split.
        EXPECT_LE(spoken.size(), MAX_ANNOUNCEMENT_BYTES) << c.what;
        EXPECT_TRUE(is_valid_utf8(spoken)) << c.what;
    }
}

}  // namespace
}  // namespace brondal::gtk
