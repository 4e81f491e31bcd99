/*
 * Runs automatic upload through the state's watcher slot, queue and uploading set. restart_watcher
 * scans the folders and puts a folder watcher on the parents of the found files. Its handler,
 * on_files_changed, runs on the watcher's thread and queues changed known files. auto_upload_tick
 * takes the queue once it is due, keeps only files a fresh scan still finds, uploads them and
 * sends the outcome to the shell.
 */
#include "core/upload/auto_upload.hpp"

#include <utility>

#include "common/path_text.hpp"
#include "common/periodic.hpp"
#include "core/state/task_failure.hpp"
#include "core/state/upload_summary.hpp"
#include "core/upload/upload_command.hpp"

namespace brondal::core {

using Clock = std::chrono::steady_clock;

void restart_watcher(Shell& shell, AppState& state, std::chrono::milliseconds debounce) {
    const bool scan = settings_snapshot(state).autoUpload;
    // The scan is skipped while automatic upload is off, because the overload then only clears the
    // queue.
    restart_watcher(shell, state, scan ? scan_folders(state) : std::vector<DetectedFile>(), debounce);
}

void restart_watcher(Shell& shell, AppState& state, const std::vector<DetectedFile>& files,
                     std::chrono::milliseconds debounce) {
    // The slot stays locked through the whole swap, and reset drops the old watcher before the
    // settings are checked, so switching off leaves the slot empty.
    auto watcher = state.watcher.lock();
    watcher->reset();
    if (!settings_snapshot(state).autoUpload) {
        state.auto_queue.lock()->clear();
        return;
    }
    std::set<PathKey> known;
    std::set<PathKey> folders;
    for (const auto& file : files) {
        known.insert(PathKey(file.path));
        const auto& text = path_to_utf8(file.path);
        auto parent = path_parent(text);
        if (parent && !parent->empty()) folders.insert(PathKey(path_from_utf8(*parent)));
    }
    // The known set is moved into the handler, so the handler does not depend on this call's
    // locals.
    auto made = platform::FolderWatcher::create(
        debounce, [&shell, &state, known = std::move(known)](const platform::WatchBatch& batch) {
            // Like a batch error: these changes go unseen.
            (void)without_exceptions([&] { on_files_changed(shell, state, known, batch); });
        });
    // Without a watcher automatic upload simply sees no changes; there is no one to tell.
    if (!made) return;
    for (const auto& folder : folders)
        (void)made->watch(folder.path());
    watcher->emplace(std::move(*made));
}

void on_files_changed(Shell& shell, AppState& state, const std::set<PathKey>& known_files,
                      const platform::WatchBatch& batch) {
    if (!batch) return;
    std::set<PathKey> changed;
    for (const auto& path : *batch) {
        if (known_files.contains(PathKey(path))) changed.insert(PathKey(path));
    }
    if (changed.empty()) return;
    auto queue = state.auto_queue.lock();
    queue->add(std::move(changed), Clock::now());
    auto due = queue->due_at();
    auto now = Clock::now();
    std::int64_t seconds = 0;
    // The wait is floored to whole seconds and is 0 when there is no due time or it has passed; a
    // due time 180.4 s away gives 180.
    if (due && *due > now) seconds = std::chrono::floor<std::chrono::seconds>(*due - now).count();
    (void)shell.send_auto_upload_queued(seconds);
}

void auto_upload_tick(Shell& shell, AppState& state, Clock::time_point now, const UploadRunOptions& options) {
    std::vector<std::filesystem::path> taken;
    {
        auto queue = state.auto_queue.lock();
        auto uploading = state.uploading.lock();
        // take_due sees the uploading set, so a due queue can wait while its files are being
        // uploaded; both locks are released before the upload runs.
        taken = queue->take_due(now, *uploading);
    }
    if (taken.empty()) return;
    // The due files were already taken out of the queue, so while automatic upload is off they are
    // dropped, not kept.
    if (!settings_snapshot(state).autoUpload) return;

    std::set<PathKey> found;
    for (const auto& file : scan_folders(state))
        found.insert(PathKey(file.path));
    UploadOutcome outcome;
    for (auto& path : taken) {
        if (found.contains(PathKey(path))) outcome.paths.push_back(std::move(path));
    }
    // Files deleted since they were queued are left out, in queued order; when none remain, no
    // event is sent.
    if (outcome.paths.empty()) return;

    auto result = upload_selected(shell, state, outcome.paths, options);
    if (result) {
        outcome.result = std::move(result).value();
    } else {
        outcome.error = std::move(result).error();
    }
    (void)shell.send_auto_upload_outcome(outcome);
}

void run_auto_upload_worker(Shell& shell, AppState& state, std::stop_token stop,
                            std::chrono::milliseconds tick) {
    // The upload inside a tick fails by itself; what else throws ends that tick, and the next one comes.
    run_every(tick, std::move(stop),
              [&] { (void)without_exceptions([&] { auto_upload_tick(shell, state, Clock::now()); }); });
}

}  // namespace brondal::core
