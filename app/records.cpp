/*
 * Builds the JSON objects that page commands answer with, and turns a finished record into compact
 * text. The objects are ordered_json, so keys come out in the order they are assigned. Absent
 * optional values become null through or_null, and paths go through path_to_utf8. Building a
 * record never fails; only write_compact_json can fail, when a path's bytes are not valid UTF-8.
 */
#include "app/records.hpp"

#include "common/json_or_null.hpp"
#include "common/path_text.hpp"

namespace brondal::app {

nlohmann::ordered_json serialize_overview_file(const OverviewFile& file) {
    // Starting from the core writer's object puts lastUploaded after every detected-file key.
    nlohmann::ordered_json json = core::serialize_detected_file(file.file);
    json["lastUploaded"] = or_null(file.lastUploaded);
    return json;
}

nlohmann::ordered_json serialize_overview(const Overview& overview) {
    auto folders = nlohmann::ordered_json::array();
    // Extra folders are written as path text, in the vector's order.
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

nlohmann::ordered_json serialize_background_info(const BackgroundInfo& info) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["closesToTray"] = info.closesToTray;
    // A fixed value that is not taken from info.
    json["trayName"] = "tray";
    json["startAtLogin"] = info.startAtLogin;
    return json;
}

nlohmann::ordered_json serialize_update_info(const UpdateInfo& info) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["version"] = info.version;
    json["notes"] = or_null(info.notes);
    return json;
}

Expected<std::string, std::string> write_compact_json(const nlohmann::ordered_json& record) {
    // Every text but a path is valid UTF-8 by the time it is here, so the writer's one failure is a path.
    try {
        // dump with its default arguments writes no whitespace and throws type_error when it meets
        // a string that is not valid UTF-8.
        return record.dump();
    } catch (const nlohmann::json::type_error&) {
        return Unexpected(std::string(INVALID_PATH_TEXT));
    }
}

}  // namespace brondal::app
