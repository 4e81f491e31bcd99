#pragma once

// The game's combat log files of one flavor, newest first.

#include <filesystem>
#include <vector>

#include "sources/records.hpp"

namespace brondal::core {

// `path` lies inside a flavor's WTF folder (normally a found SavedVariables file); the logs are in the
// flavor's "Logs" folder. Empty when there is no WTF ancestor or the folder can't be listed.
std::vector<sources::CombatLogFile> find_combat_logs(const std::filesystem::path& path);

// The entries of `logs_folder` named like combat logs, newest first; those without a readable time last.
std::vector<sources::CombatLogFile> list_combat_logs(const std::filesystem::path& logs_folder);

// Begins with "WoWCombatLog" exactly and ends in ".txt" in any letter case; valid UTF-8 only.
bool is_combat_log_name(const std::filesystem::path& path);

}  // namespace brondal::core
