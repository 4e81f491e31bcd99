// The commands that change the settings, the user's folders and the site address.

#include <algorithm>

#include "app/commands.hpp"
#include "app/commands/overview.hpp"
#include "app/commands/server_url.hpp"
#include "app/tray.hpp"
#include "core/upload/auto_upload.hpp"

namespace brondal::app {
namespace {

// After a good write the watcher follows the new folders and the page gets the new overview, both from
// one scan.
Expected<Overview, std::string> change_folders_then_rescan(
    App& app, core::AppState& state, const std::function<void(core::Settings&)>& change) {
    // A failed write returns here before the scan, so the watcher is not restarted, though the
    // changed settings stay in memory.
    TRY(core::update_settings(state, change));
    const std::vector<core::DetectedFile> files = core::scan_folders(state);
    core::restart_watcher(app.shell(), state, files);
    return build_overview(state, files);
}

}  // namespace

Expected<Overview, std::string> get_overview(core::AppState& state) {
    return build_overview(state);
}

Expected<Overview, std::string> add_folder(App& app, core::AppState& state,
                                           const std::filesystem::path& path) {
    return change_folders_then_rescan(app, state, [&](core::Settings& settings) {
        // Duplicates are found by PathKey, so "WoW/" or "./WoW" match an existing "WoW" and the
        // first spelling stored is kept. Adding an equal folder still rewrites the settings and
        // restarts the watcher.
        const PathKey added(path);
        if (std::ranges::none_of(settings.extraFolders, [&](const std::filesystem::path& folder) {
                return PathKey(folder) == added;
            })) {
            settings.extraFolders.push_back(path);
        }
    });
}

Expected<Overview, std::string> remove_folder(App& app, core::AppState& state,
                                              const std::filesystem::path& path) {
    return change_folders_then_rescan(app, state, [&](core::Settings& settings) {
        const PathKey removed(path);
        // Every entry equal by PathKey is removed, repeated spellings included, and the rest keep
        // their order.
        std::erase_if(settings.extraFolders,
                      [&](const std::filesystem::path& folder) { return PathKey(folder) == removed; });
    });
}

Expected<Overview, std::string> set_server_url(core::AppState& state, const std::string& url) {
    auto accepted = accepted_server_url(url);
    // A refused address returns before any settings change, so the stored one stays.
    if (!accepted) return Unexpected(std::string(SERVER_URL_REFUSED));
    // The folders stay as they were, so the watcher does too.
    TRY(core::update_settings(state, [&](core::Settings& settings) { settings.serverUrl = *accepted; }));
    return build_overview(state);
}

Expected<void, std::string> set_auto_upload(App& app, core::AppState& state, bool enabled) {
    // If the write fails, the function returns here: the watcher and the check mark stay as they
    // were, while the flag stays changed in memory.
    TRY(core::update_settings(state, [&](core::Settings& settings) { settings.autoUpload = enabled; }));
    // The restart follows the new flag, and the tray check mark is then set directly to match it.
    core::restart_watcher(app.shell(), state);
    set_tray_auto_upload_checked(app, enabled);
    return {};
}

Expected<void, std::string> set_character_included(core::AppState& state, const std::string& source,
                                                   const std::string& guid, bool included) {
    const std::string key = core::character_key(source, guid);
    TRY(core::update_settings(state, [&](core::Settings& settings) {
        // Excluding twice keeps one key in the set. Including a key that is absent changes nothing
        // but still writes the file.
        if (included)
            settings.excludedCharacters.erase(key);
        else
            settings.excludedCharacters.insert(key);
    }));
    return {};
}

}  // namespace brondal::app
