/*
 * Writes the found-file list for get_overview. Each detected file becomes an object whose paths
 * pass through path_to_utf8 and whose missing realm, character and modified become null. An
 * overview file appends lastUploaded to those keys, and the overview wraps the arrays of extra
 * folders and files.
 */
#include "app/records/overview_records.hpp"

#include "common/json_or_null.hpp"
#include "common/path_text.hpp"

namespace brondal::app {

nlohmann::ordered_json serialize_detected_file(const core::DetectedFile& file) {
    // A braced list of pairs builds an object, and ordered_json keeps this listed order in the
    // output.
    return {
        {"source", file.source},
        {"path", path_to_utf8(file.path)},
        {"gameFolder", file.gameFolder},
        {"account", file.account},
        {"realm", or_null(file.realm)},
        {"character", or_null(file.character)},
        {"modified", or_null(file.modified)},
        {"bytes", file.bytes},
        {"coreFile", path_to_utf8(file.coreFile)},
    };
}

nlohmann::ordered_json serialize_overview_file(const OverviewFile& file) {
    // Adding lastUploaded after the detected-file object is built makes it the last key.
    nlohmann::ordered_json json = serialize_detected_file(file.file);
    json["lastUploaded"] = or_null(file.lastUploaded);
    return json;
}

nlohmann::ordered_json serialize_overview(const Overview& overview) {
    // Starting from array() means an empty list writes [] rather than null.
    auto folders = nlohmann::ordered_json::array();
    for (const auto& folder : overview.extraFolders)
        folders.push_back(path_to_utf8(folder));
    auto files = nlohmann::ordered_json::array();
    for (const auto& file : overview.files)
        files.push_back(serialize_overview_file(file));
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["serverUrl"] = overview.serverUrl;
    json["autoUpload"] = overview.autoUpload;
    json["extraFolders"] = std::move(folders);
    json["files"] = std::move(files);
    return json;
}

}  // namespace brondal::app
