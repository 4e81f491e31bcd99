/*
 * Marks files in the shared `AppState::uploading` set for as long as an `UploadMarks` lives.
 * `mark` checks and inserts under one lock, and the destructor removes exactly the paths this
 * object inserted. Because moving empties the source object, only the last holder frees the marks.
 */
#include "core/upload/upload_marks.hpp"

#include <algorithm>
#include <utility>

namespace brondal::core {

Expected<UploadMarks, std::string> UploadMarks::mark(AppState& state,
                                                     const std::vector<DetectedFile>& files) {
    // Turning paths into `PathKey` makes two spellings of one file a single mark. For example,
    // "/g/a.lua" and "/g//a.lua" become one key.
    std::set<PathKey> paths;
    for (const auto& file : files)
        paths.insert(PathKey(file.path));
    // The lock is held through both the check and the insert, so two runs starting at once can't
    // both find a file free.
    auto uploading = state.uploading.lock();
    bool busy = std::any_of(paths.begin(), paths.end(),
                            [&](const PathKey& path) { return uploading->contains(path); });
    // The request is refused before anything is inserted, so a refusal never leaves a partial set
    // of marks.
    if (busy) return Unexpected(std::string(ALREADY_UPLOADING_TEXT));
    uploading->insert(paths.begin(), paths.end());
    return UploadMarks(state, std::move(paths));
}

// The moved-from object gets a null state, which makes its destructor do nothing; otherwise the
// marks would be freed twice or too early.
UploadMarks::UploadMarks(UploadMarks&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), paths_(std::move(other.paths_)) {}

UploadMarks::~UploadMarks() {
    if (state_ == nullptr) return;
    auto uploading = state_->uploading.lock();
    // Erases only this object's own paths, so marks held by other runs stay.
    for (const auto& path : paths_)
        uploading->erase(path);
}

}  // namespace brondal::core
