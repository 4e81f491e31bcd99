/*
 * Writes the background settings for get_background with keys in assignment order. trayName is the
 * constant "tray", whatever the info holds.
 */
#include "app/records/background_records.hpp"

namespace brondal::app {

nlohmann::ordered_json serialize_background_info(const BackgroundInfo& info) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["closesToTray"] = info.closesToTray;
    json["trayName"] = "tray";
    json["startAtLogin"] = info.startAtLogin;
    return json;
}

}  // namespace brondal::app
