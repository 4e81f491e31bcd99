#pragma once

// What the shell's logic needs of the desktop: the window "main", the tray, notifications, start at
// login, the event bridge, a task runtime and the end of the program. The GTK implementation lives in
// app/gtk/; tests use `testing::FakeDesktop`. Nothing here names a toolkit type.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/update/updater_config.hpp"
#include "common/expected.hpp"

namespace brondal::app {

// One item of the tray menu, in menu order.
struct TrayMenuItem {
    enum class Kind { Item, CheckItem, Separator };
    Kind kind = Kind::Item;
    std::string id;  // empty for a separator
    std::string text;
    bool enabled = true;
    bool checked = false;  // check items only
};

struct TraySpec {
    std::string id;       // "main"
    std::string tooltip;  // the initial tooltip
    std::vector<TrayMenuItem> menu;
};

class Desktop {
  public:
    virtual ~Desktop() = default;

    // The window "main". Every call is made on the main thread; a missing window is an error.
    virtual Expected<void, std::string> unminimize_window(std::string_view label) = 0;
    virtual Expected<void, std::string> show_window(std::string_view label) = 0;
    virtual Expected<void, std::string> focus_window(std::string_view label) = 0;
    virtual Expected<void, std::string> hide_window(std::string_view label) = 0;

    // The tray, notifications and start at login: every call is made on the main thread.
    // The program's own icon, loaded with the configuration; without it there is no tray.
    virtual bool has_default_window_icon() = 0;
    // Builds the tray icon with the default window icon as its image. Menu picks and icon clicks come
    // back through the handlers the program gave the desktop (see app.hpp); a check item has flipped its
    // mark by the time its pick is reported. Main thread.
    virtual Expected<void, std::string> create_tray(const TraySpec& spec) = 0;
    // Whether the built icon is shown: a tray host may come after the icon was built, and go again.
    virtual bool tray_exists(std::string_view id) = 0;
    // Works on a built icon, shown or not.
    virtual Expected<void, std::string> set_tray_tooltip(std::string_view id, std::string_view text) = 0;
    // The check mark of a check item; none when it cannot be read.
    virtual std::optional<bool> tray_item_checked(std::string_view item_id) = 0;
    // Sets a check mark without reporting it as a pick.
    virtual Expected<void, std::string> set_tray_item_checked(std::string_view item_id, bool checked) = 0;

    virtual Expected<void, std::string> notify(std::string_view title, std::string_view body) = 0;

    // Start at login, registered with the one argument "--hidden".
    virtual Expected<bool, std::string> launch_at_login_enabled() = 0;
    virtual Expected<void, std::string> set_launch_at_login(bool enabled) = 0;

    // Opens the address in the default browser, as one argument, never through a shell. Error: the
    // opener's own text. Callable from any thread (the sign-in opens it from its task).
    virtual Expected<void, std::string> open_url(const std::string& address) = 0;

    // Delivers the event with its payload, compact JSON text, to every page of the program. Callable from
    // any thread.
    virtual Expected<void, std::string> emit_event(std::string_view name, std::string payload_json) = 0;

    // Runs the closure on the main thread, later. Callable from any thread.
    virtual void post_to_main(std::function<void()> work) = 0;
    // Runs the closure on the main thread once `delay` has passed. Main thread.
    virtual void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    // Runs the closure on a worker thread of the task runtime; any number may run at once. The program
    // may end while it runs, so the closure may only use state that lives until the process ends.
    virtual void spawn_task(std::function<void()> task) = 0;

    // The process's command-line arguments, without the program name.
    virtual std::vector<std::string> arguments() = 0;
    // The running executable.
    virtual Expected<std::filesystem::path, std::string> executable_path() = 0;
    // The self-update service's built-in settings.
    virtual update::UpdaterConfig updater_config() = 0;

    // Ends the program with `code` after the shell's clean-up; running tasks are not waited for and no
    // static destructor runs. Callable from any thread; does not return.
    [[noreturn]] virtual void exit(int code) = 0;
    // Runs the shell's clean-up (releases the single-instance name), then replaces the process with
    // `executable` started with `arguments()`. Returns only when that failed, with the error text.
    virtual std::string replace_process(const std::filesystem::path& executable) = 0;
};

}  // namespace brondal::app
