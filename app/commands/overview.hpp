#pragma once

// The page's list of found files and the settings it shows beside them.

#include <cstdint>
#include <map>
#include <vector>

#include "app/records/overview_records.hpp"
#include "common/path_key.hpp"
#include "core/game/detected_file.hpp"
#include "core/state/app_state.hpp"

namespace brondal::app {

// The site address, the automatic-upload flag and the user's folders from one settings snapshot, and a
// fresh scan's files with their upload times. No lock is held while the folders are scanned.
Overview build_overview(core::AppState& state);
// The same around the files of a scan just made.
Overview build_overview(core::AppState& state, const std::vector<core::DetectedFile>& files);

// Each file, in order, with the time stored for an equal path, if any.
std::vector<OverviewFile> overview_files(const std::vector<core::DetectedFile>& files,
                                         const std::map<PathKey, std::uint64_t>& last_uploaded);

}  // namespace brondal::app
