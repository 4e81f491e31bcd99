#include "platform/files.hpp"
#include "platform/linux/wine_prefixes.hpp"

namespace brondal::platform {

// Proton keeps one prefix per game at `steamapps/compatdata/<app id>/pfx` in each Steam library: the
// Steam folder itself (~/.steam/steam usually links to it) and those its `libraryfolders.vdf` lists.
std::vector<std::filesystem::path> steam_prefixes(const UserFolders& user) {
    std::vector<std::filesystem::path> libraries = {user.data / "Steam", user.home / ".steam" / "steam"};
    for (std::size_t i = 0, steam_folders = libraries.size(); i < steam_folders; ++i) {
        const auto vdf =
            read_regular_file(libraries[i] / "steamapps" / "libraryfolders.vdf", MAX_CONFIG_FILE_BYTES);
        if (!vdf) continue;
        for (auto& library : steam_library_folders(*vdf))
            libraries.push_back(std::move(library));
    }
    std::vector<std::filesystem::path> prefixes;
    for (const auto& library : without_repeated_folders(std::move(libraries))) {
        for (const auto& game : bounded_entries(library / "steamapps" / "compatdata")) {
            if (auto prefix = game / "pfx"; is_wine_prefix(prefix)) prefixes.push_back(std::move(prefix));
        }
    }
    return prefixes;
}

}  // namespace brondal::platform
