/*
 * Reports whether every posted payload's last status is "processed".
 */
#include "core/state/upload_summary.hpp"

#include <algorithm>

namespace brondal::core {

bool all_processed(const UploadSummary& summary) {
    return std::all_of(summary.statuses.begin(), summary.statuses.end(),
                       [](const UploadStatus& status) { return status.status == "processed"; });
}

}  // namespace brondal::core
