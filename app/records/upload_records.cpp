/*
 * Turns core upload results into ordered JSON for the page. An outcome holds its paths, an
 * optional summary and an optional error. A summary holds one record per status plus its totals,
 * and each status writes its named keys before its extra ones. Every path list goes through
 * path_list, which converts each path to UTF-8 text.
 */
#include "app/records/upload_records.hpp"

#include <utility>

#include "common/json_or_null.hpp"
#include "common/path_text.hpp"

namespace brondal::app {
namespace {

// Keeps the paths in the given order, each as a UTF-8 string; an empty vector gives an empty
// array, not null.
nlohmann::ordered_json path_list(const std::vector<std::filesystem::path>& paths) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& path : paths)
        list.push_back(path_to_utf8(path));
    return list;
}

}  // namespace

nlohmann::ordered_json serialize_upload_status(const core::UploadStatus& status) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = status.id;
    out["status"] = status.status;
    out["url"] = status.url;
    out["charactersCount"] = status.characters_count;
    // Both containers start empty so the keys are present even with no entries; ordered_json keeps
    // insertion order, so the key order is the order status.rejections iterates in.
    out["rejections"] = nlohmann::ordered_json::object();
    for (const auto& [reason, count] : status.rejections)
        out["rejections"][reason] = count;
    out["conflicts"] = nlohmann::ordered_json::array();
    for (const auto& conflict : status.conflicts) {
        out["conflicts"].push_back(
            {{"guid", conflict.guid}, {"name", conflict.name}, {"reason", conflict.reason}});
    }
    out["error"] = or_null(status.error);
    // Extra keys follow error, in the order status.extra yields them, and their values are passed
    // on as they are.
    for (const auto& [key, value] : status.extra)
        out[key] = value;
    return out;
}

nlohmann::ordered_json serialize_upload_summary(const core::UploadSummary& summary) {
    auto statuses = nlohmann::ordered_json::array();
    for (const auto& status : summary.statuses)
        statuses.push_back(serialize_upload_status(status));
    auto sent = nlohmann::ordered_json::object();
    for (const auto& [label, count] : summary.sent)
        sent[label] = count;
    nlohmann::ordered_json json;
    json["paths"] = path_list(summary.paths);
    json["statuses"] = std::move(statuses);
    json["sentCharacters"] = summary.sentCharacters;
    json["sentSources"] = summary.sentSources;
    json["sent"] = std::move(sent);
    json["warnings"] = summary.warnings;
    return json;
}

nlohmann::ordered_json serialize_upload_outcome(const core::UploadOutcome& outcome) {
    nlohmann::ordered_json json;
    json["paths"] = path_list(outcome.paths);
    // A missing summary becomes an explicit null, so the result key is always present beside
    // error.
    json["result"] =
        outcome.result ? serialize_upload_summary(*outcome.result) : nlohmann::ordered_json(nullptr);
    json["error"] = or_null(outcome.error);
    return json;
}

}  // namespace brondal::app
