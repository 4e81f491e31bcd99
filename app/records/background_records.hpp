#pragma once

// The answer of `get_background`: how the program runs in the background.

#include <nlohmann/json.hpp>

namespace brondal::app {

struct BackgroundInfo {
    // A tray icon exists, so closing the window hides it there.
    bool closesToTray = false;
    bool startAtLogin = false;
};

// Keys closesToTray, trayName (always "tray"), startAtLogin.
nlohmann::ordered_json serialize_background_info(const BackgroundInfo& info);

}  // namespace brondal::app
