/*
 * Brings the main window forward and decides what a window's close request does. When automatic
 * upload is on and a tray icon exists, the window is hidden instead of closed. A one-time notice
 * then tells the user, remembered through the settings flag.
 */
#include "app/window.hpp"

#include "app/tray.hpp"
#include "core/state/app_state.hpp"

namespace brondal::app {

void show_main_window(App& app) {
    Desktop& desktop = app.desktop();
    (void)desktop.unminimize_window(MAIN_WINDOW);
    (void)desktop.show_window(MAIN_WINDOW);
    (void)desktop.focus_window(MAIN_WINDOW);
}

CloseDecision on_window_event(App& app, std::string_view window_label, WindowEvent event) {
    // Only a close request can be kept open. Any other event is answered with Close and touches
    // nothing.
    if (event != WindowEvent::CloseRequested) return CloseDecision::Close;
    core::AppState& state = app.state();
    if (!core::settings_snapshot(state).autoUpload) return CloseDecision::Close;
    if (!tray_exists(app)) return CloseDecision::Close;

    (void)app.desktop().hide_window(window_label);
    if (core::settings_snapshot(state).trayNoticeShown) return CloseDecision::KeepOpen;
    (void)app.desktop().notify(TRAY_NOTICE_TITLE, TRAY_NOTICE_BODY);
    // A failed write only means the notice comes once more after a restart.
    (void)core::update_settings(state, [](core::Settings& settings) { settings.trayNoticeShown = true; });
    return CloseDecision::KeepOpen;
}

void on_second_instance(App& app) {
    show_main_window(app);
}

}  // namespace brondal::app
