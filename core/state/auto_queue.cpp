/*
 * AutoQueue's methods: add merges a batch and stamps the change times, due_at derives the deadline
 * from them, and take_due hands over and empties the whole queue only when it is due and free of
 * uploads.
 */
#include "core/state/auto_queue.hpp"

#include <algorithm>
#include <utility>

namespace brondal::core {

void AutoQueue::add(std::set<PathKey> paths, Instant now) {
    if (paths.empty()) return;
    paths_.merge(paths);
    if (!first_change_) first_change_ = now;
    last_change_ = now;
}

std::optional<AutoQueue::Instant> AutoQueue::due_at() const {
    if (!first_change_ || !last_change_) return std::nullopt;
    // The earlier of the quiet time after the last change and the longest wait after the first:
    // changes at 0s and 100s give min(280s, 900s) = 280s.
    return std::min(*last_change_ + AUTO_UPLOAD_QUIET, *first_change_ + AUTO_UPLOAD_MAX_WAIT);
}

std::vector<std::filesystem::path> AutoQueue::take_due(Instant now, const std::set<PathKey>& uploading) {
    auto due = due_at();
    if (!due || now < *due) return {};
    bool busy = std::any_of(paths_.begin(), paths_.end(),
                            [&](const PathKey& path) { return uploading.contains(path); });
    if (busy) return {};
    std::vector<std::filesystem::path> taken;
    for (const auto& path : paths_)
        taken.push_back(path.path());
    clear();
    return taken;
}

void AutoQueue::clear() {
    paths_.clear();
    first_change_.reset();
    last_change_.reset();
}

}  // namespace brondal::core
