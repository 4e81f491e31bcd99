#pragma once

// What an upload gives the page: the answer of `upload` and the payload of the event "auto-upload".

#include <nlohmann/json.hpp>

#include "core/api/records.hpp"
#include "core/state/upload_summary.hpp"

namespace brondal::app {

// The named keys id, status, url, charactersCount, rejections, conflicts, error in this order, every one
// present, then the site's other keys in byte order, passed through to the page unchanged.
nlohmann::ordered_json serialize_upload_status(const core::UploadStatus& status);
// Keys paths, statuses, sentCharacters, sentSources, sent, warnings.
nlohmann::ordered_json serialize_upload_summary(const core::UploadSummary& summary);
// Keys paths, result, error (null when absent).
nlohmann::ordered_json serialize_upload_outcome(const core::UploadOutcome& outcome);

}  // namespace brondal::app
