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
    nlohmann::json data;
    std::int64_t updated = 0;
};

// The readable characters sorted by GUID bytes; entries that break a rule are passed over in silence.
Expected<std::vector<GuildCharacter>, std::string> read_guild_file(const savedvars::SavedVariables& file);

}  // namespace brondal::sources::guild
