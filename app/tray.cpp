/*
 * Drives the tray icon. It builds a four-item menu when the program has a window icon. Menu picks
 * and icon clicks show the window, quit, or flip automatic upload. The switch writes the settings,
 * restarts the watcher only after a good write, and tells the page the flag held in memory either
 * way. Tooltip refreshes find the newest upload on the calling thread and post the text to the
 * main thread.
 */
#include "app/tray.hpp"

#include <algorithm>
#include <utility>

#include "app/records/page_events.hpp"
#include "app/window.hpp"
#include "common/periodic.hpp"
#include "common/unix_time.hpp"
#include "core/state/app_state.hpp"
#include "core/state/shell.hpp"
#include "core/state/task_failure.hpp"
#include "core/upload/auto_upload.hpp"

namespace brondal::app {
namespace {

// Every count but 1 gets a trailing "s": 1 hour ago, 2 hours ago.
std::string ago(std::uint64_t count, std::string_view word) {
    return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s") + " ago";
}

// Truncating division picks the number: 150 s gives "2 min ago", 7199 s "1 hour ago" and 86400 s
// "1 day ago". Minutes are never pluralised, and anything under 60 s is "just now".
std::string relative_age(std::uint64_t age) {
    constexpr std::uint64_t MINUTE = 60;
    constexpr std::uint64_t HOUR = 60 * MINUTE;
    constexpr std::uint64_t DAY = 24 * HOUR;
    if (age < MINUTE) return "just now";
    if (age < HOUR) return std::to_string(age / MINUTE) + " min ago";
    if (age < DAY) return ago(age / HOUR, "hour");
    return ago(age / DAY, "day");
}

}  // namespace

std::vector<TrayMenuItem> tray_menu(bool auto_upload_checked) {
    using Kind = TrayMenuItem::Kind;
    return {
        {Kind::Item, std::string(OPEN_ITEM), "Open uploader", true, false},
        {Kind::CheckItem, std::string(AUTO_UPLOAD_ITEM), "Upload automatically", true, auto_upload_checked},
        {Kind::Separator, "", "", true, false},
        {Kind::Item, std::string(QUIT_ITEM), "Quit", true, false},
    };
}

Expected<bool, std::string> build_tray(App& app, bool auto_upload_checked) {
    // False here is no error, and callers go on without a tray; a failed create_tray is passed up
    // as its error text.
    if (!app.desktop().has_default_window_icon()) return false;
    TRY(app.desktop().create_tray(
        TraySpec{std::string(TRAY_ID), std::string(TRAY_TOOLTIP), tray_menu(auto_upload_checked)}));
    return true;
}

// Item ids are compared exactly, so any other id does nothing, even one that differs only by case
// or a space.
void on_tray_menu_event(App& app, std::string_view item_id) {
    if (item_id == AUTO_UPLOAD_ITEM) {
        // The menu has flipped the mark already; the switch follows it.
        const std::optional<bool> checked = app.desktop().tray_item_checked(AUTO_UPLOAD_ITEM);
        // An unreadable mark leaves the setting, the watcher and the page untouched.
        if (checked) toggle_auto_upload(app, *checked);
    } else if (item_id == OPEN_ITEM) {
        show_main_window(app);
    } else if (item_id == QUIT_ITEM) {
        app.desktop().exit(0);
    }
}

void on_tray_icon_event(App& app, const TrayIconEvent& event) {
    // Only the release of a left single click counts; presses, other buttons, double clicks and
    // hover events are ignored.
    if (event.kind == TrayIconEvent::Kind::Click && event.button == TrayIconEvent::Button::Left &&
        event.state == TrayIconEvent::State::Up) {
        show_main_window(app);
    }
}

void toggle_auto_upload(App& app, bool enabled) {
    core::AppState& state = app.state();
    // The flag changes in memory even when the file can't be written; the page event is sent from
    // the snapshot either way, and a failed send is ignored.
    const auto written =
        core::update_settings(state, [enabled](core::Settings& settings) { settings.autoUpload = enabled; });
    // After a failed write the watcher keeps what the file still says; the page follows memory.
    if (written) core::restart_watcher(app.shell(), state);
    (void)send_auto_upload_changed(app.desktop(), core::settings_snapshot(state).autoUpload);
}

// The result is dropped: without a tray, or when the call fails, the mark stays as it was.
void set_tray_auto_upload_checked(App& app, bool checked) {
    (void)app.desktop().set_tray_item_checked(AUTO_UPLOAD_ITEM, checked);
}

bool tray_exists(App& app) {
    return app.desktop().tray_exists(TRAY_ID);
}

void refresh_tray(App& app) {
    const core::Settings snapshot = core::settings_snapshot(app.state());
    // An empty lastUploaded leaves this empty, which gives the bare tooltip.
    std::optional<std::uint64_t> last;
    for (const auto& [path, time] : snapshot.lastUploaded)
        last = std::max(last.value_or(0), time);
    // Unsigned like the settings' times: the clock never reads earlier than 1970.
    const auto now = static_cast<std::uint64_t>(seconds_since_1970());
    // `now` is read here, not when the posted call runs; `app` is captured by reference, so it
    // must outlive the main thread's queue.
    app.desktop().post_to_main([&app, last, now] { update_tray_tooltip(app, last, now); });
}

std::string tray_tooltip(std::optional<std::uint64_t> last, std::uint64_t now) {
    if (!last) return std::string(TRAY_TOOLTIP);
    // An upload stamped later than `now` counts as age 0, "just now", instead of wrapping the
    // unsigned subtraction.
    const std::uint64_t age = now > *last ? now - *last : 0;
    return std::string(TRAY_TOOLTIP) + ": last upload " + relative_age(age);
}

void update_tray_tooltip(App& app, std::optional<std::uint64_t> last, std::uint64_t now) {
    // Also while no host shows the icon: one that comes later shows the current text.
    (void)app.desktop().set_tray_tooltip(TRAY_ID, tray_tooltip(last, now));
}

// Each tick runs refresh_tray, which only posts, so the tooltip itself is still set on the main
// thread.
void tray_refresh_task(App& app, std::stop_token stop, std::chrono::milliseconds interval) {
    // A refresh that throws is skipped; the next one shows the state again.
    run_every(interval, std::move(stop),
              [&app] { (void)core::without_exceptions([&app] { refresh_tray(app); }); });
}

}  // namespace brondal::app
