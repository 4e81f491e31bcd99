#pragma once

// The files that the page chose for an upload, found again by a fresh folder scan.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "core/game/detected_file.hpp"
#include "core/state/app_state.hpp"

namespace brondal::core {

inline constexpr std::string_view FILE_GONE_TEXT = "A file is no longer there. Refresh the list.";

// The found file of each requested path, in the requested order, from a fresh folder scan.
Expected<std::vector<DetectedFile>, std::string> resolve_selected_files(
    AppState& state, const std::vector<std::filesystem::path>& paths);

}  // namespace brondal::core
