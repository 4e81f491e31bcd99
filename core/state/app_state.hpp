#pragma once

// The application's shared state, made once at start-up and borrowed by every command and task.
//
// Lock order: `watcher` before `settings` and `auto_queue`; `auto_queue` before `uploading`. Every other
// lock, `sign_outs`' own among them, is taken alone. Locks are held for short sections and never across a
// site request; the settings lock is also held while settings.json is written, the watcher lock for a whole
// watcher restart.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "common/locked.hpp"
#include "common/path_key.hpp"
#include "core/game/detected_file.hpp"
#include "core/state/auto_queue.hpp"
#include "core/state/pending_sign_in.hpp"
#include "core/state/settings.hpp"
#include "core/state/sign_outs.hpp"
#include "platform/credential_store.hpp"
#include "platform/folder_watcher.hpp"
#include "sources/registry.hpp"

namespace brondal::core {

struct AppState {
    AppState(sources::SourceList source_list, std::filesystem::path settings_file, Settings loaded,
             platform::CredentialStore& credential_store, bool settings_file_rejected = false)
        : sources(std::move(source_list)),
          settings_path(std::move(settings_file)),
          credentials(credential_store),
          settings(std::move(loaded)),
          rejected_settings_file(settings_file_rejected) {}

    // Never change, so they are read without a lock.
    const sources::SourceList sources;
    const std::filesystem::path settings_path;
    // Where the sign-in token lives; the store does its own locking.
    platform::CredentialStore& credentials;

    // Changed only through `update_settings`, which writes settings.json before it lets go.
    Locked<Settings> settings;
    // The loader refused the file at `settings_path`, which the first save sets aside before it writes.
    // Read and cleared under the settings lock.
    bool rejected_settings_file;
    Locked<std::optional<PendingSignIn>> pending_sign_in;
    // The files that an upload is sending now: the one guard against sending a file twice at once.
    Locked<std::set<PathKey>> uploading;
    Locked<AutoQueue> auto_queue;
    std::atomic<bool> sign_in_cancelled{false};
    SignOuts sign_outs;
    // Last, so that it is destroyed first: its handler runs on a thread of its own and uses the state
    // until the watcher has stopped.
    Locked<std::optional<platform::FolderWatcher>> watcher;
};

// A complete, independent copy of the settings.
Settings settings_snapshot(AppState& state);

// Applies `change` to the settings and writes settings.json, both under the settings lock. On a failed
// write the change stays in memory and the result is "Couldn't save settings: {}"; otherwise a copy of the
// settings as they now are.
Expected<Settings, std::string> update_settings(AppState& state,
                                                const std::function<void(Settings&)>& change);

// The SavedVariables files below the default game folders and the user's folders, sorted by path.
std::vector<DetectedFile> scan_folders(AppState& state);

// The source of `id` in the state's list, or the text that says this uploader doesn't know that data.
Expected<const sources::Source*, std::string> known_source(const AppState& state, std::string_view id);

}  // namespace brondal::core
