/*
 * Finds SavedVariables files under the chosen or default game folders. Each root resolves to one
 * or more flavors, each flavor's WTF/Account subfolders are accounts, and each source is looked
 * for either once in the account's SavedVariables folder or in every realm/character folder's own.
 * detect_file keeps only regular files and fills in size and time; find_saved_variables_files then
 * sorts all finds by path and drops a file reached through several spellings, and equal paths,
 * preferring the earliest root.
 */
#include "core/game/discovery.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "common/ascii.hpp"
#include "common/path_key.hpp"
#include "common/path_text.hpp"
#include "common/utf8.hpp"
#include "platform/file_identity.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace brondal::core {
namespace {

struct Flavor {
    std::filesystem::path wtf;
    std::string name;
};

struct Character {
    std::string realm;
    std::string name;
    std::filesystem::path folder;
};

void add_flavors_of_install_folder(const std::filesystem::path& folder, std::vector<Flavor>& flavors) {
    for (auto& subfolder : list_subdirectories(folder)) {
        // Any subfolder named like "_retail_" is a flavor; its WTF folder isn't checked here, and
        // a missing one just lists no accounts.
        if (auto flavor_name = folder_name(subfolder); flavor_name && is_flavor_folder(*flavor_name)) {
            flavors.push_back({subfolder / "WTF", std::move(*flavor_name)});
        }
    }
}

std::vector<Flavor> flavors_of_root(const std::filesystem::path& root) {
    const auto name = folder_name(root);
    if (name && is_wtf_folder_name(*name)) {
        // The root itself is the WTF folder even when spelt "wtf": Wine finds it so on a case-sensitive
        // file system, where "<parent>/WTF" would not exist.
        const auto& root_text = path_to_utf8(root);
        const auto parent = path_parent(root_text);
        // A WTF root without a parent, or whose parent has no name, gives no flavor.
        if (!parent) return {};
        auto parent_name = folder_name(path_from_utf8(*parent));
        if (!parent_name) return {};
        return {{root, std::move(*parent_name)}};
    }
    if (name && is_flavor_folder(*name)) return {{root / "WTF", *name}};
    std::vector<Flavor> flavors;
    add_flavors_of_install_folder(root, flavors);
    // A folder the user picked may be the Wine prefix a launcher shows rather than the game's own folder:
    // the game is then in the prefix's default install folders.
    if (const auto install_folders = platform::game_folders_in_prefix(root)) {
        for (const auto& folder : *install_folders)
            add_flavors_of_install_folder(folder, flavors);
    }
    return flavors;
}

// Every realm/character pair of an account, listed once for all per-character sources.
std::vector<Character> characters_of_account(const std::filesystem::path& account) {
    std::vector<Character> characters;
    for (const auto& realm : list_subdirectories(account)) {
        auto realm_name = folder_name(realm);
        // The account's own SavedVariables folder is no realm; this match is exact in case.
        if (!realm_name || path_name(path_to_utf8(realm)) == "SavedVariables") continue;
        for (auto& character : list_subdirectories(realm)) {
            // A character folder without a name is still kept, with an empty name.
            characters.push_back({*realm_name, folder_name(character).value_or(""), std::move(character)});
        }
    }
    return characters;
}

void find_in_account(const std::filesystem::path& account, const std::string& game_folder,
                     const sources::SourceList& sources, std::vector<DetectedFile>& found) {
    DetectedFile place;
    place.gameFolder = game_folder;
    place.account = folder_name(account).value_or("");
    place.coreFile = account / "SavedVariables" / CORE_ADDON_FILE_NAME;
    std::optional<std::vector<Character>> characters;
    for (const auto& source : sources) {
        place.source = source->id();
        if (source->account_wide()) {
            if (auto file = detect_file(account / "SavedVariables" / source->file_name(), place)) {
                found.push_back(std::move(*file));
            }
            continue;
        }
        // Listed at most once per account, and only when some source is per-character.
        if (!characters) characters = characters_of_account(account);
        for (const auto& character : *characters) {
            auto described = place;
            described.realm = character.realm;
            described.character = character.name;
            if (auto file = detect_file(character.folder / "SavedVariables" / source->file_name(),
                                        std::move(described))) {
                found.push_back(std::move(*file));
            }
        }
    }
}

}  // namespace

std::vector<std::filesystem::path> default_game_folders(const platform::EnvironmentLookup& environment) {
    return platform::default_game_folders(environment);
}

std::vector<DetectedFile> find_saved_variables_files(const std::vector<std::filesystem::path>& roots,
                                                     const sources::SourceList& sources) {
    std::vector<DetectedFile> found;
    std::vector<std::size_t> root_of;
    for (std::size_t root = 0; root < roots.size(); ++root) {
        for (const auto& flavor : flavors_of_root(roots[root])) {
            for (const auto& account : list_subdirectories(flavor.wtf / "Account")) {
                find_in_account(account, flavor.name, sources, found);
            }
        }
        // Records found for this root get its index: after two from root 0 and three from root 1,
        // root_of is {0,0,1,1,1}.
        root_of.resize(found.size(), root);
    }
    // Sorting positions rather than records saves moving every record at each merge step.
    std::vector<std::size_t> order(found.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto path_of = [&](std::size_t i) -> PathText { return path_to_utf8(found[i].path); };
    // Stable, so records with equal paths keep their finding order and the earlier root comes
    // first.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compare_paths(path_of(a), path_of(b)) < 0; });
    // One file reached by several spellings stays once, spelt as from the earliest root and, within one
    // root, as the first in path order (the listing order of folders differs between file systems).
    std::map<platform::FileIdentity, std::size_t> spelling_kept;
    std::vector<bool> repeated(found.size(), false);
    for (const auto i : order) {
        const auto identity = platform::file_identity(found[i].path);
        // A file whose identity can't be read is never treated as a repeat here.
        if (!identity) continue;
        const auto [kept, first] = spelling_kept.try_emplace(*identity, i);
        if (first) continue;
        auto dropped = i;
        // E.g. the root-1 spelling comes first in path order and is kept; the root-0 spelling of
        // the same file then takes its place and the root-1 one is marked. With equal roots the
        // first stays.
        if (root_of[dropped] < root_of[kept->second]) std::swap(kept->second, dropped);
        repeated[dropped] = true;
    }
    // Of equal paths the one from the earlier root stays.
    std::vector<DetectedFile> sorted;
    sorted.reserve(found.size());
    for (const auto i : order) {
        if (repeated[i]) continue;
        // Equal paths sit next to each other after the sort, so comparing with the last kept
        // record drops every later one.
        if (sorted.empty() || compare_paths(path_to_utf8(sorted.back().path), path_of(i)) != 0) {
            sorted.push_back(std::move(found[i]));
        }
    }
    return sorted;
}

std::vector<std::filesystem::path> list_subdirectories(const std::filesystem::path& folder) {
    auto folders = platform::list_subfolders(folder);
    if (!folders) return {};
    // A folder that can't be listed counts as empty.
    return std::move(folders).value();
}

bool is_wtf_folder_name(std::string_view name) {
    return equals_ignoring_ascii_case(name, "wtf");
}

bool is_flavor_folder(std::string_view name) {
    // E.g. "_retail_" and "_x_" pass; "__" is too short.
    return name.size() >= 3 && name.front() == '_' && name.back() == '_';
}

std::optional<std::string> folder_name(const std::filesystem::path& path) {
    const auto& text = path_to_utf8(path);
    const auto name = path_name(text);
    if (!name) return std::nullopt;
    // The name goes through to_utf8_lossy, so only a path without a final name gives none here.
    return to_utf8_lossy(*name);
}

std::optional<DetectedFile> detect_file(const std::filesystem::path& candidate, DetectedFile place) {
    const auto metadata = platform::file_metadata(candidate);
    // Folders, other non-regular kinds and failed metadata reads give none.
    if (!metadata || metadata->kind != platform::FileKind::Regular) return std::nullopt;
    place.path = candidate;
    place.bytes = metadata->size;
    // Cleared first so that a time before 1970 leaves the field absent, whatever the passed record
    // held.
    place.modified = std::nullopt;
    if (metadata->modified.seconds >= 0) place.modified = metadata->modified.seconds;
    return place;
}

}  // namespace brondal::core
