#pragma once

// The guard that keeps a file out of a second upload while one is sending it.

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "common/path_key.hpp"
#include "core/game/detected_file.hpp"
#include "core/state/app_state.hpp"

namespace brondal::core {

inline constexpr std::string_view ALREADY_UPLOADING_TEXT = "These characters are already uploading.";

// Marks files in `AppState::uploading` for as long as it lives, so the marks go on every way out of a
// run, errors included.
class UploadMarks {
  public:
    // Refuses all of them when any is marked already.
    static Expected<UploadMarks, std::string> mark(AppState& state, const std::vector<DetectedFile>& files);

    UploadMarks(UploadMarks&& other) noexcept;
    UploadMarks& operator=(UploadMarks&&) = delete;
    UploadMarks(const UploadMarks&) = delete;
    ~UploadMarks();

  private:
    UploadMarks(AppState& state, std::set<PathKey> paths) : state_(&state), paths_(std::move(paths)) {}

    AppState* state_;
    std::set<PathKey> paths_;
};

}  // namespace brondal::core
