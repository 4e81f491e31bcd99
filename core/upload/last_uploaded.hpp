#pragma once

// When each file was last uploaded, as the settings keep it.

#include <cstdint>
#include <string>

#include "common/expected.hpp"
#include "core/state/app_state.hpp"
#include "core/state/upload_summary.hpp"

namespace brondal::core {

// Stores `time` as the last upload of each of the summary's paths and saves the settings.
Expected<Settings, std::string> record_last_uploaded(AppState& state, const UploadSummary& summary,
                                                     std::uint64_t time);

}  // namespace brondal::core
