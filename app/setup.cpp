/*
 * Starts the app. It locates the settings file under the application-data folder, loads the
 * settings and builds the shared state, then removes the program an update replaced and restarts
 * the watcher. It builds the tray and decides whether the window shows. Last, it starts the
 * automatic-upload worker and the tray refresh as background tasks. The state is set on the app
 * before any step that reads app.state().
 */
#include "app/setup.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/update/update_install.hpp"
#include "app/window.hpp"
#include "core/state/app_state.hpp"
#include "core/state/settings.hpp"
#include "sources/registry.hpp"

namespace brondal::app {
namespace {

// Only an exact whole argument counts, so --Hidden or --hidden=1 do not.
bool asked_hidden(App& app) {
    const std::vector<std::string> arguments = app.desktop().arguments();
    return std::find(arguments.begin(), arguments.end(), HIDDEN_ARGUMENT) != arguments.end();
}

// The window stays hidden only when a tray host shows the built icon; a host that is not there yet gets a
// moment to come.
void show_unless_in_tray(App& app, std::chrono::milliseconds tray_host_wait) {
    if (tray_exists(app)) return;
    // The check runs again on the main thread after the wait. app is captured by reference, so it
    // must outlive the delayed call.
    app.desktop().post_to_main_after(tray_host_wait, [&app] {
        if (!tray_exists(app)) show_main_window(app);
    });
}

}  // namespace

Expected<void, std::string> setup_app(App& app) {
    return setup_app(app, SetupOptions{});
}

Expected<void, std::string> setup_app(App& app, const SetupOptions& options) {
    const auto app_data = options.app_data_folder();
    // Without this folder nothing else runs: there is no state, no tray and no window.
    if (!app_data) return Unexpected(std::string("the folder for the user's application data is unknown"));
    std::filesystem::path settings_path = *app_data / APP_IDENTIFIER / SETTINGS_FILE_NAME;

    sources::SourceList source_list = sources::all_sources();
    core::LoadedSettings loaded = core::load_settings(settings_path);
    // The state keeps a reference to this store, so the store is handed to the app together with
    // the state.
    std::unique_ptr<platform::CredentialStore> credentials = options.make_credentials();
    auto state = std::make_unique<core::AppState>(std::move(source_list), std::move(settings_path),
                                                  std::move(loaded.settings), *credentials, loaded.rejected);
    app.set_state(std::move(state), std::move(credentials));
    core::AppState& shared = app.state();

    // An update that replaced the process with this program kept the old one until now.
    if (const auto executable = app.desktop().executable_path())
        (void)update::remove_previous_program(*executable);

    core::restart_watcher(app.shell(), shared);
    const bool auto_upload = core::settings_snapshot(shared).autoUpload;
    const auto built = build_tray(app, auto_upload);
    if (!built) std::fprintf(stderr, "no tray icon: %s\n", built.error().c_str());
    // A hidden start needs all three conditions. A tray build that failed counts as false here, so
    // the window shows.
    if (asked_hidden(app) && auto_upload && built.value_or(false)) {
        show_unless_in_tray(app, options.tray_host_wait);
    } else {
        show_main_window(app);
    }
    refresh_tray(app);

    app.desktop().spawn_task([&app, tick = options.auto_upload_tick] {
        core::run_auto_upload_worker(app.shell(), app.state(), app.background_stop(), tick);
    });
    app.desktop().spawn_task([&app, interval = options.tray_refresh_interval] {
        tray_refresh_task(app, app.background_stop(), interval);
    });
    return {};
}

}  // namespace brondal::app
