#pragma once

// The desktop of the program on GTK: the window "main" with its web view, the tray, notifications,
// start at login, the opener, the task runtime and the end of the process.

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "app/desktop.hpp"
#include "app/gtk/main_window.hpp"
#include "app/gtk/program_handlers.hpp"
#include "app/gtk/tray.hpp"
#include "app/web/config/app_context.hpp"

namespace brondal::gtk {

class GtkDesktop final : public app::Desktop {
  public:
    GtkDesktop(const web::AppContext& context, GtkApplication* application,
               std::vector<std::string> arguments);

    void set_handlers(ProgramHandlers& handlers) { handlers_ = &handlers; }
    // Creates the window "main" from the configuration, hidden. Main thread, once.
    void create_main_window();
    MainWindow* main_window() { return window_ && window_->alive() ? window_.get() : nullptr; }

    Expected<void, std::string> unminimize_window(std::string_view label) override;
    Expected<void, std::string> show_window(std::string_view label) override;
    Expected<void, std::string> focus_window(std::string_view label) override;
    Expected<void, std::string> hide_window(std::string_view label) override;

    bool has_default_window_icon() override;
    Expected<void, std::string> create_tray(const app::TraySpec& spec) override;
    bool tray_exists(std::string_view id) override;
    Expected<void, std::string> set_tray_tooltip(std::string_view id, std::string_view text) override;
    std::optional<bool> tray_item_checked(std::string_view item_id) override;
    Expected<void, std::string> set_tray_item_checked(std::string_view item_id, bool checked) override;

    Expected<void, std::string> notify(std::string_view title, std::string_view body) override;

    Expected<bool, std::string> launch_at_login_enabled() override;
    Expected<void, std::string> set_launch_at_login(bool enabled) override;

    Expected<void, std::string> open_url(const std::string& address) override;

    Expected<void, std::string> emit_event(std::string_view name, std::string payload_json) override;

    void post_to_main(std::function<void()> work) override;
    void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) override;
    void spawn_task(std::function<void()> task) override;

    std::vector<std::string> arguments() override { return arguments_; }
    Expected<std::filesystem::path, std::string> executable_path() override;
    app::update::UpdaterConfig updater_config() override;

    [[noreturn]] void exit(int code) override;
    std::string replace_process(const std::filesystem::path& executable) override;

  private:
    Expected<MainWindow*, std::string> window(std::string_view label);
    // Gives the single-instance name up, so that a process started now can take it.
    void release_instance_name();
    void take_instance_name_back();

    const web::AppContext& context_;
    GtkApplication* application_;
    std::vector<std::string> arguments_;
    // Read at start: once the file is replaced on disk, the link names the old, deleted one.
    Expected<std::filesystem::path, std::string> executable_;
    ProgramHandlers* handlers_ = nullptr;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<Tray> tray_;
};

}  // namespace brondal::gtk
