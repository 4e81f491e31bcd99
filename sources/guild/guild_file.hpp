#pragma once

// Reading one parsed Brondal_Guild.lua into its characters.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "savedvars/value.hpp"

namespace brondal::sources::guild {

inline constexpr std::int64_t GUILD_SCHEMA = 1;
inline constexpr std::string_view GUILD_TABLE = "BrondalGuildDB";

struct GuildCharacter {
    std::string guid;
    std::string name;
    std::string realm;
    std::string game;
    // Null when the documents were left to the caller.
    nlohmann::json data;
    std::int64_t updated = 0;
    // The character's entry in the file, for `guild_character_data(*entry, updated)`.
    const savedvars::Table* entry = nullptr;
};

enum class GuildDocuments { Built, LeftToCaller };

// The readable characters sorted by GUID bytes; entries that break a rule are passed over in silence. A
// caller that needs only one document at a time leaves them to itself: all of a large file's documents
// at once take several times the file's size.
Expected<std::vector<GuildCharacter>, std::string> read_guild_file(
    const savedvars::SavedVariables& file, GuildDocuments documents = GuildDocuments::Built);

}  // namespace brondal::sources::guild
