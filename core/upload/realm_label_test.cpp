#include "core/upload/realm_label.hpp"

#include <gtest/gtest.h>

namespace brondal::core {
namespace {

TEST(RealmLabel, TriesTheRulesInOrderOnUnicodeWords) {
    struct Case {
        const char* realm;
        const char* label;
    };
    const Case cases[] = {
        {"Ember Vale (RP-PvP)", "RP-PvP"},
        {"Ember Vale", "Ember Vale"},
        {"  Ember Vale \t", "Ember Vale"},
        {"rp pve", "PvE"},
        {"Hardcore-PvP", "PvP"},
        {"Ember Vale RPPVP", "RP-PvP"},
        {"Ember Vale RP PVE PVP", "PvP"},
        {"rp_pvp", "RP-PvP"},
        {"RP", "RP"},
        {"hardcore", "Hardcore"},
        {"Hardcore Ember", "Hardcore"},
        // Letters run on into a word: no rule matches inside one.
        {"Grippvpers", "Grippvpers"},
        {"PvP2", "PvP2"},
        {"RP1 PVP", "PvP"},
        // Unicode letters and digits are word characters, and words are upper-cased by Unicode rules.
        {"Ténèbres pvp", "PvP"},
        {"Ré pvp", "PvP"},
        {"Вечная Песня (RP)", "RP"},
        {"Вечная Песня", "Вечная Песня"},
        {"ʀᴘ PvE", "PvE"},
        {"rp\u00a0pvp", "RP-PvP"},
        {"rp\u3000pvp", "RP-PvP"},
        {"\u3000Пламегор\u2003", "Пламегор"},
        {"Ｒｐ pvp", "PvP"},
        {"rpéPVP", "rpéPVP"},
        {"rp٣pvp", "rp٣pvp"},
        {"", ""},
        {"\xff rp \xfe", "RP"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(realm_label(c.realm), c.label) << '"' << c.realm << '"';
}

}  // namespace
}  // namespace brondal::core
