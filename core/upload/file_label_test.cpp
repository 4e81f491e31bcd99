/*
 * Checks file_label against a table of cases over a per-character source and an account-wide fake
 * source. Each case builds a file for account ACCOUNT1 with the case's realm and character. Only a
 * file with both a character and a realm gets a character label, whatever the source's
 * account-wide flag says.
 */
#include "core/upload/file_label.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/testing/fake_source.hpp"

namespace brondal::core {
namespace {

TEST(FileLabel, NamesTheCharacterWithTheRealmsLabelOrTheAccount) {
    const testing::FakeSource stats("stats", "Stats", "Brondal_Stats.lua", false);
    const testing::FakeSource guild("guild", "Guild", "Brondal_Guild.lua", true);
    struct Case {
        const sources::Source& source;
        std::optional<std::string> realm;
        std::optional<std::string> character;
        std::string label;
    };
    const Case cases[] = {
        {guild, std::nullopt, std::nullopt, "Guild: account ACCOUNT1"},
        {stats, "Ember Vale (RP-PvP)", "Mira", "Stats: Mira (RP-PvP)"},
        {stats, "Ember Vale", "Mira", "Stats: Mira (Ember Vale)"},
        // A realm alone names the account.
        {guild, "Ember Vale", std::nullopt, "Guild: account ACCOUNT1"},
        // The file decides, not whether its source is account-wide.
        {guild, "Stormrage", "Alpha", "Guild: Alpha (Stormrage)"},
    };
    for (const auto& c : cases) {
        DetectedFile file;
        file.account = "ACCOUNT1";
        file.realm = c.realm;
        file.character = c.character;
        // The streamed realm and character, or "-" when absent, name the failing case.
        EXPECT_EQ(file_label(c.source, file), c.label)
            << c.realm.value_or("-") << ", " << c.character.value_or("-");
    }
}

}  // namespace
}  // namespace brondal::core
