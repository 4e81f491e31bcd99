/*
 * Writes the preview answer from the bottom up. Per-source counts go into a character's status,
 * and a status gains included to become a character entry. Entries go into a preview file with its
 * path and optional error. The result holds the files, the list of sources and whether the site
 * was compared; every writer returns ordered_json, so keys keep their listed or assigned order.
 */
#include "app/records/preview_records.hpp"

#include <utility>

#include "common/json_or_null.hpp"
#include "common/path_text.hpp"

namespace brondal::app {

nlohmann::ordered_json serialize_source_count(const sources::SourceCount& count) {
    // The field new_count is written under the key "new".
    return {{"label", count.label}, {"total", count.total}, {"new", count.new_count}};
}

nlohmann::ordered_json serialize_character_status(const sources::CharacterStatus& status) {
    auto lines = nlohmann::ordered_json::array();
    for (const auto& count : status.counts)
        lines.push_back(serialize_source_count(count));
    // The braced pairs give an object whose keys follow this listed order.
    return {{"guid", status.guid},
            {"name", status.name},
            {"realm", status.realm},
            {"game", status.game},
            {"knownToSite", status.knownToSite},
            {"counts", std::move(lines)}};
}

nlohmann::ordered_json serialize_character_entry(const core::CharacterEntry& entry) {
    nlohmann::ordered_json json = serialize_character_status(entry.status);
    // included is added after the status keys, so it comes last.
    json["included"] = entry.included;
    return json;
}

nlohmann::ordered_json serialize_preview_file(const core::PreviewFile& file) {
    nlohmann::ordered_json characters = nlohmann::ordered_json::array();
    for (const core::CharacterEntry& entry : file.characters)
        characters.push_back(serialize_character_entry(entry));
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // In this writer, only the path goes through path_to_utf8. A path that is not valid UTF-8
    // fails later, when write_compact_json dumps the record.
    json["path"] = path_to_utf8(file.path);
    json["source"] = file.source;
    json["characters"] = std::move(characters);
    // A file that was read without trouble has no error and writes null.
    json["error"] = or_null(file.error);
    return json;
}

nlohmann::ordered_json serialize_source_info(const core::SourceInfo& info) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = info.id;
    json["title"] = info.title;
    return json;
}

nlohmann::ordered_json serialize_preview_result(const core::PreviewResult& result) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const core::PreviewFile& file : result.files)
        files.push_back(serialize_preview_file(file));
    nlohmann::ordered_json sources = nlohmann::ordered_json::array();
    for (const core::SourceInfo& info : result.sources)
        sources.push_back(serialize_source_info(info));
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["files"] = std::move(files);
    json["sources"] = std::move(sources);
    // comparedWithSite comes last, after both arrays.
    json["comparedWithSite"] = result.comparedWithSite;
    return json;
}

}  // namespace brondal::app
