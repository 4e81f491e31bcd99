#pragma once

// What an upload run reports to the page, directly (`upload`) or in the `auto-upload` event. The shell
// writes both for the page.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/api/records.hpp"

namespace brondal::core {

struct UploadSummary {
    // The files that had characters to send, in processing order.
    std::vector<std::filesystem::path> paths;
    // The last status read of each posted payload, in posting order.
    std::vector<UploadStatus> statuses;
    std::uint64_t sentCharacters = 0;
    std::vector<std::string> sentSources;
    std::map<std::string, std::uint64_t> sent;
    std::vector<std::string> warnings;

    friend bool operator==(const UploadSummary&, const UploadSummary&) = default;
};

// Exactly one of `result` and `error` is set.
struct UploadOutcome {
    std::vector<std::filesystem::path> paths;
    std::optional<UploadSummary> result;
    std::optional<std::string> error;

    friend bool operator==(const UploadOutcome&, const UploadOutcome&) = default;
};

// True when every status is exactly "processed", also when there is none.
bool all_processed(const UploadSummary& summary);

}  // namespace brondal::core
