#pragma once

// Watches single folders, without their subfolders, and reports changed paths in debounced batches on
// a thread of its own. Dropping the watcher stops that thread before the drop returns.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/expected.hpp"

namespace brondal::platform {

struct WatchError {
    std::string message;
};

// The changed paths of one batch (each once), or the watcher's error instead.
using WatchBatch = Expected<std::vector<std::filesystem::path>, WatchError>;
using WatchHandler = std::function<void(const WatchBatch&)>;

class FolderWatcher {
  public:
    // A changed path goes to `handler` once `debounce` has passed without a further change to it; the
    // paths that fall quiet together form one batch.
    static Expected<FolderWatcher, WatchError> create(std::chrono::milliseconds debounce,
                                                      WatchHandler handler);

    FolderWatcher(FolderWatcher&&) noexcept;
    FolderWatcher& operator=(FolderWatcher&&) noexcept;
    ~FolderWatcher();

    Expected<void, WatchError> watch(const std::filesystem::path& folder);

    class Impl;

  private:
    explicit FolderWatcher(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace brondal::platform
