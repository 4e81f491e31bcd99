#pragma once

// Where the user's folders are. Environment variables are read through a lookup so tests can give their
// own.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brondal::platform {

// The value of an environment variable, none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process's own environment.
std::optional<std::string> process_environment(const std::string& name);

// The folder for the user's roaming application data (here `$XDG_CONFIG_HOME` when it is absolute, else
// `~/.config`); none when no home folder is known.
std::optional<std::filesystem::path> roaming_app_data_folder(
    const EnvironmentLookup& environment = process_environment);

// The game's default install folders, in their fixed order, in each Wine prefix where Linux players keep
// the game: first the default prefix (`$WINEPREFIX` when absolute, else `~/.wine`), whether or not it is
// there, then those of `~/.wine`, Lutris, Steam's Proton and Bottles that are there, each prefix once
// however it is reached. The look is shallow and bounded: fixed places, a bounded count of entries read
// in each folder. Empty when no home folder is known and no prefix is set.
std::vector<std::filesystem::path> default_game_folders(
    const EnvironmentLookup& environment = process_environment);

// When `folder` is a Wine prefix (it holds `drive_c` or `dosdevices`), the game's default install folders
// in it, in their fixed order; none otherwise.
std::optional<std::vector<std::filesystem::path>> game_folders_in_prefix(const std::filesystem::path& folder);

}  // namespace brondal::platform
