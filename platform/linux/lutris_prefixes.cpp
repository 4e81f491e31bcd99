#include <yaml-cpp/yaml.h>

#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "platform/files.hpp"
#include "platform/linux/wine_prefixes.hpp"

namespace brondal::platform {
namespace {

// The text at `keys` in a YAML file, with a leading "~" taken as the home folder as Lutris does; none when
// the file can't be read or parsed, or holds no absolute path there.
std::optional<std::filesystem::path> path_in_yaml(const std::filesystem::path& file,
                                                  std::initializer_list<const char*> keys,
                                                  const std::filesystem::path& home) {
    const auto text = read_regular_file(file, MAX_CONFIG_FILE_BYTES);
    if (!text) return std::nullopt;
    std::string value;
    try {
        // `reset` moves the handle; assigning a node would write into the tree.
        YAML::Node node = YAML::Load(*text);
        for (const char* key : keys) {
            if (!node.IsDefined() || !node.IsMap()) return std::nullopt;
            node.reset(std::as_const(node)[key]);
        }
        if (!node.IsDefined() || !node.IsScalar()) return std::nullopt;
        value = node.Scalar();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (value == "~") return home;
    if (value.starts_with("~/")) return home / value.substr(2);
    if (!value.starts_with('/')) return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

// Lutris names each game's prefix in `games/<slug>.yml` and installs new games below `game_path` of its
// `system.yml`, ~/Games unless changed; newer versions keep these files in the data folder, older ones
// in the configuration folder, the Flatpak in its own pair.
std::vector<std::filesystem::path> lutris_prefixes(const UserFolders& user) {
    const std::filesystem::path lutris_folders[] = {
        user.data / "lutris",
        user.config / "lutris",
        user.home / ".var/app/net.lutris.Lutris/data/lutris",
        user.home / ".var/app/net.lutris.Lutris/config/lutris",
    };
    std::vector<std::filesystem::path> prefixes;
    std::vector<std::filesystem::path> game_folders;
    for (const auto& lutris : lutris_folders) {
        for (const auto& game : bounded_entries(lutris / "games")) {
            if (game.extension() != ".yml") continue;
            if (auto prefix = path_in_yaml(game, {"game", "prefix"}, user.home);
                prefix && is_wine_prefix(*prefix))
                prefixes.push_back(std::move(*prefix));
        }
        if (auto game_path = path_in_yaml(lutris / "system.yml", {"system", "game_path"}, user.home))
            game_folders.push_back(std::move(*game_path));
    }
    game_folders.push_back(user.home / "Games");
    for (const auto& folder : without_repeated_folders(std::move(game_folders))) {
        for (auto& prefix : prefixes_in(folder))
            prefixes.push_back(std::move(prefix));
    }
    return prefixes;
}

}  // namespace brondal::platform
