#pragma once

// Finds the SavedVariables files of the data sources below the search roots. It lists folders and reads
// metadata only, and reports no errors: whatever can't be read contributes nothing.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/detected_file.hpp"
#include "platform/folders.hpp"
#include "sources/registry.hpp"

namespace brondal::core {

inline constexpr std::string_view CORE_ADDON_FILE_NAME = "Brondal.lua";

// The game's default install folders, in their fixed order, in every place the platform keeps them.
std::vector<std::filesystem::path> default_game_folders(
    const platform::EnvironmentLookup& environment = platform::process_environment);

// Each root may be an install folder, a flavor folder, a WTF folder or a Wine prefix. Sorted by path; a
// file reached by several spellings (equal paths, links, a drive mapping) stays once, as found first.
std::vector<DetectedFile> find_saved_variables_files(const std::vector<std::filesystem::path>& roots,
                                                     const sources::SourceList& sources);

// A folder's subfolders (links followed), in listing order; empty when it can't be listed.
std::vector<std::filesystem::path> list_subdirectories(const std::filesystem::path& folder);

// "WTF" in any letter case.
bool is_wtf_folder_name(std::string_view name);

// At least three bytes, with "_" first and last.
bool is_flavor_folder(std::string_view name);

// The last component of a path as text (invalid UTF-8 replaced); none when the path has no name.
std::optional<std::string> folder_name(const std::filesystem::path& path);

// The file at `candidate` when it is a regular file (links followed): `place` with the candidate's path,
// size and last-write time filled in.
std::optional<DetectedFile> detect_file(const std::filesystem::path& candidate, DetectedFile place);

}  // namespace brondal::core
