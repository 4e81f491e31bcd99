/*
 * Helpers that find Wine prefixes by looking only shallowly into folders. A folder's listing is
 * cut off at MAX_FOLDER_ENTRIES, sorted, and then narrowed to the entries that hold `drive_c` or
 * `dosdevices`. without_repeated_folders drops any later path that reaches the same folder as an
 * earlier one. Nothing here throws: an unreadable path counts as no folder, and an unlistable
 * folder gives no entries.
 */
#include <algorithm>
#include <set>
#include <string>
#include <system_error>

#include "platform/file_identity.hpp"
#include "platform/linux/wine_prefixes.hpp"

namespace brondal::platform {
bool is_folder(const std::filesystem::path& path) {
    // The error_code overload turns a missing or unreadable path into false rather than an
    // exception.
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

bool is_wine_prefix(const std::filesystem::path& folder) {
    return is_folder(folder / "drive_c") || is_folder(folder / "dosdevices");
}

std::vector<std::filesystem::path> bounded_entries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    // The cap is checked before each push, and an error while opening or stepping ends the loop
    // with what was read so far. The sort comes after the cutoff, so which entries survive still
    // depends on listing order.
    for (; !error && entry != std::filesystem::directory_iterator() && entries.size() < MAX_FOLDER_ENTRIES;
         entry.increment(error)) {
        entries.push_back(entry->path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<std::filesystem::path> prefixes_in(const std::filesystem::path& folder) {
    auto entries = bounded_entries(folder);
    std::erase_if(entries, [](const std::filesystem::path& entry) { return !is_wine_prefix(entry); });
    return entries;
}

std::vector<std::filesystem::path> without_repeated_folders(std::vector<std::filesystem::path> folders) {
    std::set<FileIdentity> identities;
    std::set<std::string> unreachable;
    std::vector<std::filesystem::path> kept;
    for (auto& folder : folders) {
        const auto identity = file_identity(folder);
        // Paths with a file identity are compared by it, so two paths through a link to one folder
        // count once. Paths without one are compared by their lexically normal text, so "a/./b"
        // and "a/b" count once.
        const bool first = identity ? identities.insert(*identity).second
                                    : unreachable.insert(folder.lexically_normal().native()).second;
        if (first) kept.push_back(std::move(folder));
    }
    return kept;
}

}  // namespace brondal::platform
