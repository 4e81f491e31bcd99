/*
 * Finds a game flavor's combat logs from a path inside its WTF folder: find_combat_logs climbs to
 * the nearest ancestor named "wtf" in any case, takes its parent as the flavor and lists that
 * flavor's "Logs" folder. The listing keeps entries whose names pass is_combat_log_name, whatever
 * their kind, and sorts them newest first.
 */
#include "core/game/combat_logs.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "common/ascii.hpp"
#include "common/path_key.hpp"
#include "common/path_text.hpp"
#include "common/utf8.hpp"
#include "core/game/discovery.hpp"
#include "platform/files.hpp"

namespace brondal::core {

std::vector<sources::CombatLogFile> find_combat_logs(const std::filesystem::path& path) {
    const auto& text = path_to_utf8(path);
    std::optional<std::string_view> ancestor = text;
    // The walk starts at the path itself; e.g. ".../_retail_/wtf/Account/A/SavedVariables/X.lua"
    // stops at "wtf" and lists ".../_retail_/Logs".
    for (; ancestor; ancestor = path_parent(*ancestor)) {
        const auto name = folder_name(path_from_utf8(*ancestor));
        if (!name || !is_wtf_folder_name(*name)) continue;
        const auto flavor = path_parent(*ancestor);
        if (!flavor) return {};
        return list_combat_logs(path_from_utf8(*flavor) / "Logs");
    }
    return {};
}

std::vector<sources::CombatLogFile> list_combat_logs(const std::filesystem::path& logs_folder) {
    auto entries = platform::list_directory(logs_folder);
    if (!entries) return {};
    struct Log {
        std::filesystem::path path;
        std::optional<platform::FileTime> modified;
    };
    std::vector<Log> logs;
    for (auto& entry : *entries) {
        if (!is_combat_log_name(entry)) continue;
        const auto metadata = platform::file_metadata(entry);
        // A failed metadata read, as for a broken link, keeps the entry without a time instead of
        // dropping it.
        logs.push_back({std::move(entry), metadata ? std::optional(metadata->modified) : std::nullopt});
    }
    // Newest first; entries without a time after all others.
    std::stable_sort(logs.begin(), logs.end(), [](const Log& a, const Log& b) {
        // a goes first only if it alone has a time; two missing times compare equal, so they keep
        // their listing order.
        if (!a.modified || !b.modified) return a.modified.has_value() && !b.modified.has_value();
        return *a.modified > *b.modified;
    });
    std::vector<sources::CombatLogFile> found;
    for (auto& log : logs) {
        found.push_back(
            {std::move(log.path), log.modified ? std::optional(log.modified->seconds) : std::nullopt});
    }
    return found;
}

bool is_combat_log_name(const std::filesystem::path& path) {
    constexpr std::string_view PREFIX = "WoWCombatLog";
    constexpr std::string_view EXTENSION = ".txt";
    const auto& text = path_to_utf8(path);
    const auto name = path_name(text);
    if (!name || !is_valid_utf8(*name) || !name->starts_with(PREFIX)) {
        return false;
    }
    // The name holds the 12-byte prefix, so it is longer than the extension and this substring
    // can't start before the name.
    return equals_ignoring_ascii_case(name->substr(name->size() - EXTENSION.size()), EXTENSION);
}

}  // namespace brondal::core
