#pragma once

// One upload: for each data source among the given files, compare them with the site's sync state, build
// the payloads of each account's new data and post them, following uploads that the site still works on.

#include <chrono>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "core/api/api_client.hpp"
#include "core/game/detected_file.hpp"
#include "core/game/read_saved_variables.hpp"
#include "core/state/app_state.hpp"
#include "core/state/upload_summary.hpp"
#include "sources/records.hpp"
#include "sources/source.hpp"

namespace brondal::core {

inline constexpr int PENDING_POLL_LIMIT = 30;
inline constexpr std::chrono::milliseconds PENDING_POLL_DELAY = std::chrono::seconds(2);

struct UploadRunOptions {
    int poll_limit = PENDING_POLL_LIMIT;
    std::chrono::milliseconds poll_delay = PENDING_POLL_DELAY;
    // Every pause of the run: the re-reads of a pending status and of a file that does not parse yet.
    Sleeper sleep = sleep_for_real;
};

// The summary, or the text of the failure that ended the run (nothing of a failed run is kept).
Expected<UploadSummary, std::string> upload_run(AppState& state, std::vector<DetectedFile> files,
                                                const UploadRunOptions& options = {});

// The GUIDs of the characters that are not excluded and have something new, in order.
std::vector<std::string> keep_characters_to_send(std::vector<sources::CharacterStatus> statuses,
                                                 const std::set<std::string>& excluded);

// Posts each payload gzip-compressed and follows it while the site answers "pending"; the last status
// of each payload, in order.
Expected<std::vector<UploadStatus>, ApiError> post_payloads(ApiClient& client, const sources::Source& source,
                                                            std::span<const std::string> payloads,
                                                            const UploadRunOptions& options = {});

}  // namespace brondal::core
