#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "core/state/app_state.hpp"
#include "core/state/shell.hpp"
#include "core/state/upload_summary.hpp"
#include "core/upload/upload_run.hpp"

namespace brondal::core {

// The body of the `upload` page command, shared with the automatic upload: finds the files of `paths`
// again, marks them as uploading for the run, records the upload time when every status is
// "processed", and refreshes the tray on every way out.
Expected<UploadSummary, std::string> upload_selected(Shell& shell, AppState& state,
                                                     const std::vector<std::filesystem::path>& paths,
                                                     const UploadRunOptions& options = {});

}  // namespace brondal::core
