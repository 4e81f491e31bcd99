/*
 * Writes an offered release for check_for_update as version, then notes; missing notes are written
 * as null.
 */
#include "app/records/update_records.hpp"

#include "common/json_or_null.hpp"

namespace brondal::app {

nlohmann::ordered_json serialize_update_info(const UpdateInfo& info) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["version"] = info.version;
    json["notes"] = or_null(info.notes);
    return json;
}

}  // namespace brondal::app
