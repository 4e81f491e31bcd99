#pragma once

// The site's guild sync state: per character GUID, the update time that the site holds, if any.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"

namespace brondal::sources::guild {

struct CharacterSync {
    std::optional<std::int64_t> updated;
};

struct SyncState {
    std::map<std::string, CharacterSync> characters;
};

// JSON null is an empty state; any body that does not fit gives the user's sentence.
Expected<SyncState, std::string> read_guild_sync_state(const nlohmann::json& body);

}  // namespace brondal::sources::guild
