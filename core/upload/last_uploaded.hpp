#pragma once

// When each file was last uploaded, as the settings keep it.

#include <cstdint>
#include <string>

#include "common/expected.hpp"
#include "core/state/app_state.hpp"
#include "core/state/upload_summary.hpp"

namespace brondal::core {

// Stores `time` (seconds since 1970) as the last upload of each of the summary's paths and saves the
// settings. The settings hold no earlier time than 1970: one before it is stored as 0.
Expected<Settings, std::string> record_last_uploaded(AppState& state, const UploadSummary& summary,
                                                     std::int64_t time);

}  // namespace brondal::core
