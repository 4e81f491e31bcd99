/*
 * Turns upload summaries and outcomes into ordered JSON whose keys appear in the order they are
 * set. serialize_upload_outcome nests serialize_upload_summary, which serializes each status
 * through serialize_upload_status. Both send paths through path_list, so every path comes out as
 * UTF-8 text. An outcome with no result or no error still writes that key, as null.
 */
#include "core/upload/upload_summary.hpp"

#include <algorithm>

#include "common/path_text.hpp"

namespace brondal::core {
namespace {

// Keeps input order, one UTF-8 string per path; an empty vector yields [].
nlohmann::ordered_json path_list(const std::vector<std::filesystem::path>& paths) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& path : paths)
        list.push_back(path_to_utf8(path));
    return list;
}

}  // namespace

// std::all_of makes an empty status list count as all processed.
bool all_processed(const UploadSummary& summary) {
    return std::all_of(summary.statuses.begin(), summary.statuses.end(),
                       [](const UploadStatus& status) { return status.status == "processed"; });
}

nlohmann::ordered_json serialize_upload_summary(const UploadSummary& summary) {
    auto statuses = nlohmann::ordered_json::array();
    for (const auto& status : summary.statuses)
        statuses.push_back(serialize_upload_status(status));
    auto sent = nlohmann::ordered_json::object();
    // A label that comes up twice keeps the count it was given last.
    for (const auto& [label, count] : summary.sent)
        sent[label] = count;
    // ordered_json writes keys in assignment order, so this sequence is the output order.
    nlohmann::ordered_json json;
    json["paths"] = path_list(summary.paths);
    json["statuses"] = std::move(statuses);
    json["sentCharacters"] = summary.sentCharacters;
    json["sentSources"] = summary.sentSources;
    json["sent"] = std::move(sent);
    json["warnings"] = summary.warnings;
    return json;
}

nlohmann::ordered_json serialize_upload_outcome(const UploadOutcome& outcome) {
    nlohmann::ordered_json json;
    json["paths"] = path_list(outcome.paths);
    // Null rather than a missing key, so readers always find both "result" and "error".
    json["result"] =
        outcome.result ? serialize_upload_summary(*outcome.result) : nlohmann::ordered_json(nullptr);
    json["error"] = outcome.error ? nlohmann::ordered_json(*outcome.error) : nlohmann::ordered_json(nullptr);
    return json;
}

}  // namespace brondal::core
