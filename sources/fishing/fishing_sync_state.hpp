#pragma once

// The site's fishing sync state: per character key, the highest catch id that the site holds.

#include <string>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "sources/fishing/fishing_file.hpp"

namespace brondal::sources::fishing {

struct SyncState {
    SyncMap characters;
};

// JSON null is an empty state; any body that does not fit gives the user's sentence.
Expected<SyncState, std::string> read_fishing_sync_state(const nlohmann::json& body);

}  // namespace brondal::sources::fishing
