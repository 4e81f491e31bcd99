#pragma once

// Two found files of one account for the tests of the page's records: the guild's account-wide file and
// a character's stats file.

#include <optional>

#include "core/game/detected_file.hpp"

namespace brondal::app::testing {

inline core::DetectedFile guild_file() {
    return {"guild",
            "/wow/_retail_/WTF/Account/ACC/SavedVariables/Brondal_Guild.lua",
            "_retail_",
            "ACC",
            std::nullopt,
            std::nullopt,
            std::nullopt,
            10,
            "/wow/_retail_/WTF/Account/ACC/SavedVariables/Brondal.lua"};
}

inline core::DetectedFile stats_file() {
    return {"stats",
            "/wow/_retail_/WTF/Account/ACC/Ember Vale/Mira/SavedVariables/Brondal_Stats.lua",
            "_retail_",
            "ACC",
            "Ember Vale",
            "Mira",
            1700000000,
            2048,
            "/wow/_retail_/WTF/Account/ACC/SavedVariables/Brondal.lua"};
}

}  // namespace brondal::app::testing
