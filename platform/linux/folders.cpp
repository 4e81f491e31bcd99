/*
 * Finds where the game may be installed under Wine. It works out the home, data and config folders
 * from the environment or the password database, and gathers candidate prefixes from WINEPREFIX,
 * ~/.wine and the launcher lookups. It then maps each fixed Windows install path into each prefix.
 * Variables count only when they hold an absolute path. The folders returned are candidates, not
 * checked to exist.
 */
#include "platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "common/ascii.hpp"
#include "platform/linux/wine_prefixes.hpp"

namespace brondal::platform {
namespace {

// The game's install folders as Windows knows them: a drive letter, ":\", then the folders.
constexpr std::string_view WINDOWS_GAME_FOLDERS[] = {
    "C:\\Program Files (x86)\\World of Warcraft",
    "C:\\Program Files\\World of Warcraft",
    "D:\\World of Warcraft",
};

std::optional<std::filesystem::path> absolute_variable(const EnvironmentLookup& environment,
                                                       const std::string& name) {
    auto value = environment(name);
    // An empty or relative value is treated the same as an unset one.
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> home_folder(const EnvironmentLookup& environment) {
    if (auto home = absolute_variable(environment, "HOME")) return home;
    // Without an absolute HOME the password database is asked; getpwuid_r puts the entry's strings
    // in this buffer and fails, giving no home, if they don't fit.
    std::string buffer(16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
}

std::filesystem::path data_home(const EnvironmentLookup& environment, const std::filesystem::path& home) {
    if (auto data = absolute_variable(environment, "XDG_DATA_HOME")) return *data;
    return home / ".local" / "share";
}

// Wine maps drive X: to the link `dosdevices/x:`, which it makes when it first runs in the prefix; until
// then C: is only the prefix's `drive_c`. Where Wine made the link it is kept as the spelling, which is
// also the spelling of the files found so far.
std::filesystem::path drive_folder(const std::filesystem::path& prefix, char drive) {
    auto link = prefix / "dosdevices" / std::string{drive, ':'};
    if (drive == 'c' && !is_folder(link) && is_folder(prefix / "drive_c")) return prefix / "drive_c";
    return link;
}

std::vector<std::filesystem::path> game_folders_of_prefix(const std::filesystem::path& prefix) {
    std::vector<std::filesystem::path> folders;
    for (const auto windows_path : WINDOWS_GAME_FOLDERS) {
        // substr(3) drops the drive letter, colon and backslash, and the letter is lowercased for
        // the link name: "D:\A\B" becomes dosdevices/d:/A/B.
        std::string rest{windows_path.substr(3)};
        std::replace(rest.begin(), rest.end(), '\\', '/');
        folders.push_back(drive_folder(prefix, to_ascii_lower(windows_path[0])) / rest);
    }
    return folders;
}

}  // namespace

// Copied at once, since later changes to the environment can invalidate the pointer getenv
// returns.
std::optional<std::string> process_environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> roaming_app_data_folder(const EnvironmentLookup& environment) {
    if (auto config = absolute_variable(environment, "XDG_CONFIG_HOME")) return config;
    if (auto home = home_folder(environment)) return *home / ".config";
    return std::nullopt;
}

std::vector<std::filesystem::path> default_game_folders(const EnvironmentLookup& environment) {
    const auto home = home_folder(environment);
    const auto wine_prefix = absolute_variable(environment, "WINEPREFIX");
    if (!home && !wine_prefix) return {};
    // WINEPREFIX, when set, takes the place of ~/.wine as the first prefix; ~/.wine then joins
    // only if it is a prefix itself.
    std::vector<std::filesystem::path> prefixes = {wine_prefix ? *wine_prefix : *home / ".wine"};
    if (home) {
        if (wine_prefix && is_wine_prefix(*home / ".wine")) prefixes.push_back(*home / ".wine");
        // roaming_app_data_folder always has a value here: with a home known it returns at least
        // home/.config.
        const UserFolders user{*home, data_home(environment, *home), *roaming_app_data_folder(environment)};
        for (auto* launcher : {lutris_prefixes, steam_prefixes, bottles_prefixes}) {
            for (auto& prefix : launcher(user))
                prefixes.push_back(std::move(prefix));
        }
    }
    std::vector<std::filesystem::path> folders;
    for (const auto& prefix : without_repeated_folders(std::move(prefixes))) {
        for (auto& folder : game_folders_of_prefix(prefix))
            folders.push_back(std::move(folder));
    }
    return folders;
}

std::optional<std::vector<std::filesystem::path>> game_folders_in_prefix(
    const std::filesystem::path& folder) {
    // No value, unlike the three folders any prefix yields, tells the caller the folder is not a
    // prefix.
    if (!is_wine_prefix(folder)) return std::nullopt;
    return game_folders_of_prefix(folder);
}

}  // namespace brondal::platform
