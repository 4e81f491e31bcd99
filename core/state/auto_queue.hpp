#pragma once

// The files waiting for an automatic upload. The queue falls due once the game has been quiet for a
// while after saving, or at the latest some time after the first change that is still waiting.

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "common/path_key.hpp"

namespace brondal::core {

inline constexpr std::chrono::seconds AUTO_UPLOAD_QUIET{180};
inline constexpr std::chrono::seconds AUTO_UPLOAD_MAX_WAIT{900};

class AutoQueue {
  public:
    using Instant = std::chrono::steady_clock::time_point;

    void add(std::set<PathKey> paths, Instant now);
    std::optional<Instant> due_at() const;
    // All queued paths in ascending order, emptying the queue, once it is due and none of its paths is
    // in `uploading`; else nothing, and the queue stays as it is.
    std::vector<std::filesystem::path> take_due(Instant now, const std::set<PathKey>& uploading);
    void clear();

    const std::set<PathKey>& paths() const { return paths_; }

  private:
    std::set<PathKey> paths_;
    // Set exactly while `paths_` is not empty.
    std::optional<Instant> first_change_;
    std::optional<Instant> last_change_;
};

}  // namespace brondal::core
