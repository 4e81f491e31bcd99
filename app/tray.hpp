#pragma once

// The tray icon: its menu, its clicks, the tray's own switch of automatic upload, and the tooltip that
// tells how long ago the last upload was.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "common/expected.hpp"

namespace brondal::app {

inline constexpr std::string_view TRAY_ID = "main";
inline constexpr std::string_view TRAY_TOOLTIP = "Brondal Uploader";
inline constexpr std::string_view OPEN_ITEM = "open";
inline constexpr std::string_view AUTO_UPLOAD_ITEM = "auto-upload";
inline constexpr std::string_view QUIT_ITEM = "quit";
inline constexpr std::chrono::milliseconds TRAY_REFRESH_INTERVAL = std::chrono::seconds(60);
// How long a start at login waits for a tray host before it shows the window: at login the panel often
// comes up a moment after the programs that the session starts.
inline constexpr std::chrono::milliseconds TRAY_HOST_WAIT = std::chrono::seconds(5);

// The menu in its order: open, auto-upload (checked as given), a separator, quit.
std::vector<TrayMenuItem> tray_menu(bool auto_upload_checked);

// Builds the tray when the program has its icon: true when built. Without the icon there is no tray and
// no error.
Expected<bool, std::string> build_tray(App& app, bool auto_upload_checked);

// The tray menu's switch: stores the flag, restarts the watcher after a good write and tells the page.
void toggle_auto_upload(App& app, bool enabled);

// Main thread.
void set_tray_auto_upload_checked(App& app, bool checked);
// Whether a tray host shows the icon now.
bool tray_exists(App& app);

// Sets the tooltip from the newest stored upload time. Callable from any thread: the tooltip itself is
// set on the main thread.
void refresh_tray(App& app);

// The tooltip for a last upload at `last` (seconds since 1970) seen at `now`.
std::string tray_tooltip(std::optional<std::uint64_t> last, std::uint64_t now);
// Main thread; nothing without a built tray.
void update_tray_tooltip(App& app, std::optional<std::uint64_t> last, std::uint64_t now);

// Refreshes the tray at once and then every `interval` until `stop` is requested.
void tray_refresh_task(App& app, std::stop_token stop,
                       std::chrono::milliseconds interval = TRAY_REFRESH_INTERVAL);

}  // namespace brondal::app
