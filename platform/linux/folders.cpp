#include "platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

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
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> home_folder(const EnvironmentLookup& environment) {
    if (auto home = absolute_variable(environment, "HOME")) return home;
    std::string buffer(16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
}

// Wine maps drive X: to the link `dosdevices/x:` in its prefix.
std::filesystem::path through_wine(const std::filesystem::path& prefix, std::string_view windows_path) {
    std::string drive{static_cast<char>(windows_path[0] - 'A' + 'a'), ':'};
    std::string rest{windows_path.substr(3)};
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return prefix / "dosdevices" / drive / rest;
}

}  // namespace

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
    auto prefix = absolute_variable(environment, "WINEPREFIX");
    if (!prefix) {
        const auto home = home_folder(environment);
        if (!home) return {};
        prefix = *home / ".wine";
    }
    std::vector<std::filesystem::path> folders;
    for (const auto windows_path : WINDOWS_GAME_FOLDERS)
        folders.push_back(through_wine(*prefix, windows_path));
    return folders;
}

}  // namespace brondal::platform
