/*
 * Checks is_player_guid on GUIDs that pass and on near misses: empty runs, wrong digits, an extra
 * dash, another GUID kind and surrounding spaces.
 */
#include "sources/player_guid.hpp"

#include <gtest/gtest.h>

namespace brondal::sources {
namespace {

TEST(PlayerGuid, AcceptsOnlyPlayerDigitsHex) {
    struct Case {
        std::string_view text;
        bool expected;
    };
    // The prefix is case-sensitive and nothing is trimmed, so "player-1-a" and " Player-1-a" both
    // fail.
    const Case cases[] = {
        {"Player-1234-0ABCDEF0", true},
        {"Player-1-a", true},
        {"Player-1234-0A1b2C", true},
        {"Player-1234", false},
        {"Player--0ABC", false},
        {"Player-12a-0ABC", false},
        {"Player-1234-0XYZ", false},
        {"Player-1234-0ABC-", false},
        {"Player-1234-0A1B-5", false},
        {"player-1-a", false},
        {"Creature-0-1", false},
        {"Player-1-", false},
        {"", false},
        {"Player-1-a ", false},
        {" Player-1-a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_player_guid(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace brondal::sources
