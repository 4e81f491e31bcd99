#pragma once

// The automatic upload: a watcher on the folders of the found files queues the files that the game
// saves, and a worker uploads the queue once the game has been quiet for a while.

#include <chrono>
#include <filesystem>
#include <set>
#include <stop_token>
#include <vector>

#include "common/path_key.hpp"
#include "core/state/app_state.hpp"
#include "core/state/shell.hpp"
#include "core/upload/upload_run.hpp"
#include "platform/folder_watcher.hpp"

namespace brondal::core {

inline constexpr std::chrono::milliseconds WATCH_DEBOUNCE = std::chrono::seconds(3);
inline constexpr std::chrono::milliseconds AUTO_UPLOAD_TICK = std::chrono::seconds(10);

// Replaces the watcher after a change of the settings: a new scan and watcher while automatic upload is
// on; no watcher and an empty queue while it is off. Runs on the main thread.
void restart_watcher(Shell& shell, AppState& state, std::chrono::milliseconds debounce = WATCH_DEBOUNCE);
// The same with the files of a scan the caller has just made, so that it needs none of its own.
void restart_watcher(Shell& shell, AppState& state, const std::vector<DetectedFile>& files,
                     std::chrono::milliseconds debounce = WATCH_DEBOUNCE);

// Queues the changed paths that are known files and tells the page when the queue is due. Runs on the
// watcher's thread.
void on_files_changed(Shell& shell, AppState& state, const std::set<PathKey>& known_files,
                      const platform::WatchBatch& batch);

// One check of the worker at `now`: uploads the queue when it is due and none of its files is uploading.
void auto_upload_tick(Shell& shell, AppState& state, std::chrono::steady_clock::time_point now,
                      const UploadRunOptions& options = {});

// Checks at once and then every `tick` until `stop` is requested.
void run_auto_upload_worker(Shell& shell, AppState& state, std::stop_token stop,
                            std::chrono::milliseconds tick = AUTO_UPLOAD_TICK);

}  // namespace brondal::core
