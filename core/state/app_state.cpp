/*
 * Free functions over the shared AppState: copying the settings, a locked change-and-save, a
 * folder scan from the settings as they stand, and a lookup of a source by id. update_settings
 * holds the settings lock through the change, the setting-aside and the write, so concurrent
 * changes run one after another.
 */
#include "core/state/app_state.hpp"

#include <utility>

#include "core/game/discovery.hpp"

namespace brondal::core {

Settings settings_snapshot(AppState& state) {
    return *state.settings.lock();
}

Expected<Settings, std::string> update_settings(AppState& state,
                                                const std::function<void(Settings&)>& change) {
    auto settings = state.settings.lock();
    change(*settings);
    const auto failed = [](const std::string& text) { return Unexpected("Couldn't save settings: " + text); };
    // The refused file goes aside only once; if that fails the flag stays set, so the next save
    // tries again, and the change already made stays in memory.
    if (state.rejected_settings_file) {
        if (auto kept = set_aside_rejected_settings(state.settings_path); !kept) return failed(kept.error());
        state.rejected_settings_file = false;
    }
    if (auto saved = settings->save(state.settings_path); !saved) return failed(saved.error());
    return *settings;
}

std::vector<DetectedFile> scan_folders(AppState& state) {
    const Settings snapshot = settings_snapshot(state);
    std::vector<std::filesystem::path> roots = default_game_folders();
    roots.insert(roots.end(), snapshot.extraFolders.begin(), snapshot.extraFolders.end());
    return find_saved_variables_files(roots, state.sources);
}

Expected<const sources::Source*, std::string> known_source(const AppState& state, std::string_view id) {
    const sources::Source* source = sources::find_source(state.sources, id);
    if (source == nullptr)
        return Unexpected("This uploader doesn't know the `" + std::string(id) + "` data.");
    return source;
}

}  // namespace brondal::core
