#pragma once

// The places where Linux game launchers keep their Wine prefixes, looked at shallowly: fixed folders, a
// bounded count of entries read in each, and only small configuration files read.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace brondal::platform {

// The user's folders that launchers keep their data in.
struct UserFolders {
    std::filesystem::path home;
    std::filesystem::path data;    // `$XDG_DATA_HOME`, else ~/.local/share
    std::filesystem::path config;  // `$XDG_CONFIG_HOME`, else ~/.config
};

// A Steam user may have a prefix for each of hundreds of games; past this many entries a folder is not
// read further.
inline constexpr std::size_t MAX_FOLDER_ENTRIES = 1024;
// Launcher configuration files are a few kilobytes; anything larger is not theirs.
inline constexpr std::uint64_t MAX_CONFIG_FILE_BYTES = 1024 * 1024;
inline constexpr std::size_t MAX_STEAM_LIBRARIES = 64;

// Links followed.
bool is_folder(const std::filesystem::path& path);

// Holds `drive_c` or `dosdevices` (links followed).
bool is_wine_prefix(const std::filesystem::path& folder);

// The paths of the folder's first MAX_FOLDER_ENTRIES entries in listing order, then sorted by name so the
// result does not depend on the file system's order; empty when it can't be listed.
std::vector<std::filesystem::path> bounded_entries(const std::filesystem::path& folder);

// The Wine prefixes among `bounded_entries(folder)`.
std::vector<std::filesystem::path> prefixes_in(const std::filesystem::path& folder);

// The folders in order, without a later one that reaches the same folder as an earlier one.
std::vector<std::filesystem::path> without_repeated_folders(std::vector<std::filesystem::path> folders);

// Each launcher's prefixes, in a fixed order.
std::vector<std::filesystem::path> lutris_prefixes(const UserFolders& user);
std::vector<std::filesystem::path> steam_prefixes(const UserFolders& user);
std::vector<std::filesystem::path> bottles_prefixes(const UserFolders& user);

// The library folders that Steam's `libraryfolders.vdf` lists, in file order, at most MAX_STEAM_LIBRARIES.
std::vector<std::filesystem::path> steam_library_folders(std::string_view vdf);

}  // namespace brondal::platform
