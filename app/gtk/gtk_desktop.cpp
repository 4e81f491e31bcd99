/*
 * Provides the program's desktop services on GTK: one main window found by its label, a tray icon,
 * notifications, launch at login, opening addresses, and running work on the main thread, after a
 * delay or on a detached thread. Window operations look up the single main window and fail with
 * "not found" for any other label. Events from the program are posted to the main thread and reach
 * the page through that window's bridge. The running executable is resolved once at construction.
 * exit and replace_process hand the D-Bus instance name over or flush pending replies before the
 * process goes.
 */
#include "app/gtk/gtk_desktop.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <libnotify/notify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "app/gtk/autostart.hpp"
#include "app/gtk/main_thread.hpp"
#include "common/fatal.hpp"
#include "platform/linux/owned_object.hpp"

namespace brondal::gtk {
namespace {

// Timeout for the synchronous name calls to the bus daemon.
constexpr gint DBUS_TIMEOUT_MS = 2000;

std::string error_text(const GError* error) {
    return error ? error->message : "unknown error";
}

// Resolved once in the constructor. A failure is kept and returned by each later executable_path
// call.
Expected<std::filesystem::path, std::string> running_executable() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return Unexpected("cannot find the running executable: " + error.message());
    return path;
}

}  // namespace

GtkDesktop::GtkDesktop(const web::AppContext& context, GtkApplication* application,
                       std::vector<std::string> arguments)
    : context_(context),
      application_(application),
      arguments_(std::move(arguments)),
      executable_(running_executable()) {}

void GtkDesktop::create_main_window() {
    // Only the first window configuration becomes a window. handlers_ is dereferenced, so it must
    // be set before this call.
    const web::WindowConfig& config = context_.configuration.windows.front();
    window_ = std::make_unique<MainWindow>(application_, context_, config, *handlers_);
}

Expected<MainWindow*, std::string> GtkDesktop::window(std::string_view label) {
    MainWindow* main = main_window();
    // There is one window, so any other label fails, as does any call made before the window
    // exists.
    if (!main || main->label() != label) return Unexpected("window " + std::string(label) + " not found");
    return main;
}

Expected<void, std::string> GtkDesktop::unminimize_window(std::string_view label) {
    // TRY returns the lookup's error early; the same pattern holds for each window operation
    // below.
    auto main = TRY(window(label));
    gtk_window_deiconify(main->window());
    return {};
}

Expected<void, std::string> GtkDesktop::show_window(std::string_view label) {
    auto main = TRY(window(label));
    gtk_widget_show(GTK_WIDGET(main->window()));
    return {};
}

Expected<void, std::string> GtkDesktop::focus_window(std::string_view label) {
    auto main = TRY(window(label));
    gtk_window_present(main->window());
    // The keyboard focus goes into the page, whose focused control a screen reader then reads, rather
    // than resting on the window's frame.
    gtk_widget_grab_focus(GTK_WIDGET(main->view()));
    return {};
}

Expected<void, std::string> GtkDesktop::hide_window(std::string_view label) {
    auto main = TRY(window(label));
    // Hiding keeps the window and its page alive, so show_window can bring it back unchanged.
    gtk_widget_hide(GTK_WIDGET(main->window()));
    return {};
}

bool GtkDesktop::has_default_window_icon() {
    return context_.default_window_icon.has_value();
}

Expected<void, std::string> GtkDesktop::create_tray(const app::TraySpec& spec) {
    // A tray needs the default window icon as its image, and there can be only one.
    if (!context_.default_window_icon) return Unexpected(std::string("no default window icon"));
    if (tray_) return Unexpected("the tray icon " + spec.id + " exists already");
    // A pick arrives inside the tray host's D-Bus call; the host gets its answer before the pick acts,
    // also when the pick ends the program.
    tray_ = TRY(Tray::create(spec, *context_.default_window_icon, [this](std::string_view item_id) {
        // run_when_idle defers the menu handler, which is how the host's answer leaves first.
        run_when_idle([this, id = std::string(item_id)] { handlers_->tray_menu_event(id); });
    }));
    return {};
}

bool GtkDesktop::tray_exists(std::string_view id) {
    // A tray with the right id that is not shown counts as absent.
    return tray_ && tray_->id() == id && tray_->shown();
}

Expected<void, std::string> GtkDesktop::set_tray_tooltip(std::string_view id, std::string_view text) {
    if (!tray_ || tray_->id() != id) return Unexpected("tray icon " + std::string(id) + " not found");
    tray_->set_tooltip(text);
    return {};
}

std::optional<bool> GtkDesktop::tray_item_checked(std::string_view item_id) {
    return tray_ ? tray_->item_checked(item_id) : std::nullopt;
}

Expected<void, std::string> GtkDesktop::set_tray_item_checked(std::string_view item_id, bool checked) {
    if (!tray_) return Unexpected(std::string("no tray icon"));
    return tray_->set_item_checked(item_id, checked);
}

Expected<void, std::string> GtkDesktop::notify(std::string_view title, std::string_view body) {
    const std::string summary(title);
    const std::string text(body);
    const platform::OwnedObject<NotifyNotification> notification(
        notify_notification_new(summary.c_str(), text.c_str(), context_.configuration.identifier.c_str()));
    notify_notification_set_hint(notification.get(), "desktop-entry",
                                 g_variant_new_string(context_.configuration.identifier.c_str()));
    g_autoptr(GError) error = nullptr;
    if (!notify_notification_show(notification.get(), &error)) return Unexpected(error_text(error));
    return {};
}

Expected<bool, std::string> GtkDesktop::launch_at_login_enabled() {
    auto entry = TRY(autostart_entry_path());
    return autostart_enabled(entry);
}

Expected<void, std::string> GtkDesktop::set_launch_at_login(bool enabled) {
    auto entry = TRY(autostart_entry_path());
    // Both the autostart entry and the executable must resolve; the first error is returned.
    auto executable = TRY(executable_path());
    return set_autostart(entry, executable, enabled);
}

Expected<void, std::string> GtkDesktop::open_url(const std::string& address) {
    g_autofree char* scheme = g_uri_parse_scheme(address.c_str());
    if (!scheme) return Unexpected("not an address: " + address);
    g_autoptr(GAppInfo) browser = g_app_info_get_default_for_uri_scheme(scheme);
    if (!browser) return Unexpected("no application is set to open " + std::string(scheme) + " addresses");

    // A one-element list built on the stack, pointing at the caller's string for the duration of
    // the launch.
    GList uris{const_cast<char*>(address.c_str()), nullptr, nullptr};
    g_autoptr(GError) error = nullptr;
    bool launched = false;
    if (G_IS_DESKTOP_APP_INFO(browser)) {
        // The browser's output is its own, not the program's: whatever it writes stays out of our streams.
        const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
            G_DESKTOP_APP_INFO(browser), &uris, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
            nullptr, nothing, nothing, nothing, &error);
        // The child holds its own copies of the descriptor, so this one is closed once the launch
        // returns.
        if (nothing >= 0) ::close(nothing);
    } else {
        // Application entries that are not desktop entries are launched without stream
        // redirection.
        launched = g_app_info_launch_uris(browser, &uris, nullptr, &error);
    }
    if (!launched) return Unexpected(error_text(error));
    return {};
}

Expected<void, std::string> GtkDesktop::emit_event(std::string_view name, std::string payload_json) {
    // The name is copied into a string because the view may not outlive the posted work. If there
    // is no main window by then, the event is dropped.
    post_to_main([this, name = std::string(name), json = std::move(payload_json)] {
        if (MainWindow* main = main_window()) main->bridge().deliver_event(name, json);
    });
    return {};
}

void GtkDesktop::post_to_main(std::function<void()> work) {
    post_to_main_thread(std::move(work));
}

void GtkDesktop::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) {
    run_after(delay, std::move(work));
}

void GtkDesktop::spawn_task(std::function<void()> task) {
    try {
        // Detached: nothing joins the thread, and a failure to start one ends the program through
        // fatal.
        std::thread(std::move(task)).detach();
    } catch (const std::system_error& error) {
        fatal(std::string("unable to start a task thread: ") + error.what());
    }
}

Expected<std::filesystem::path, std::string> GtkDesktop::executable_path() {
    return executable_;
}

app::update::UpdaterConfig GtkDesktop::updater_config() {
    const web::Configuration& configuration = context_.configuration;
    // The updater gets the configured endpoints, the public key and the running version.
    return {configuration.updater.endpoints, configuration.updater.pubkey, configuration.version};
}

void GtkDesktop::exit(int code) {
    // Answers already made (a tray host's menu call) leave before the process does.
    GApplication* application = G_APPLICATION(application_);
    // Only a registered application has a bus connection to flush.
    GDBusConnection* bus = g_application_get_is_registered(application)
                               ? g_application_get_dbus_connection(application)
                               : nullptr;
    // Queued D-Bus replies are pushed out now because _exit skips all normal cleanup.
    if (bus) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    std::fflush(stderr);
    // Tasks may still run and hold what static destructors would tear down.
    _exit(code);
}

void GtkDesktop::release_instance_name() {
    // Frees the instance name so the new process image can claim it. The reply is not checked, so
    // a failure goes unreported.
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_));
    if (!bus) return;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", context_.configuration.identifier.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, DBUS_TIMEOUT_MS, nullptr, nullptr);
}

void GtkDesktop::take_instance_name_back() {
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_));
    if (!bus) return;
    // Called only when execv failed, so this process again holds the name it gave up.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", context_.configuration.identifier.c_str(), 4u /* DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, DBUS_TIMEOUT_MS, nullptr, nullptr);
}

std::string GtkDesktop::replace_process(const std::filesystem::path& executable) {
    // argv is the executable followed by the saved arguments. It points into words' buffers, which
    // stay alive through execv.
    std::vector<std::string> words{executable.string()};
    words.insert(words.end(), arguments_.begin(), arguments_.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // The name is released and stderr flushed before execv, which never returns on success.
    release_instance_name();
    std::fflush(stderr);
    execv(executable.c_str(), argv.data());
    // errno is saved first because the D-Bus call that follows may change it.
    const int error = errno;
    take_instance_name_back();
    return "cannot start " + executable.string() + ": " + std::strerror(error);
}

}  // namespace brondal::gtk
