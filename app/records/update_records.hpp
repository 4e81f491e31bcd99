#pragma once

// The answer of `check_for_update`: the offered release, or null for none.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brondal::app {

// An offered release as the page sees it.
struct UpdateInfo {
    std::string version;
    std::optional<std::string> notes;
};

// Keys version, notes.
nlohmann::ordered_json serialize_update_info(const UpdateInfo& info);

}  // namespace brondal::app
