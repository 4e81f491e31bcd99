#pragma once

// The main window: bringing it forward, closing it to the tray, and a second launch of the program.

#include <string_view>

#include "app/app.hpp"

namespace brondal::app {

inline constexpr std::string_view MAIN_WINDOW = "main";
inline constexpr std::string_view TRAY_NOTICE_TITLE = "Brondal Uploader is still running";
inline constexpr std::string_view TRAY_NOTICE_BODY =
    "It's in the tray, uploading when the game saves. Right-click its icon to quit.";

// Unminimizes, shows and focuses the window "main"; each step's failure is ignored.
void show_main_window(App& app);

}  // namespace brondal::app
