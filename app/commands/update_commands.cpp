// The update check and install on the page's request, over the self-update service.

#include "app/commands.hpp"
#include "app/update/update_check.hpp"
#include "app/update/update_install.hpp"

namespace brondal::app {

// Builds a checker from the desktop's updater settings and asks the update host once. A failure to
// build or to check returns before `pending` is touched, so an offer from an earlier check
// survives a failed one.
Expected<std::optional<UpdateInfo>, std::string> check_for_update(App& app, PendingUpdate& pending) {
    const auto failed = [](const std::string& text) {
        return Unexpected("Couldn't check for updates: " + text);
    };
    auto checker = update::UpdateChecker::make(app.desktop().updater_config());
    if (!checker) return failed(checker.error());
    auto found = checker->check();
    if (!found) return failed(found.error());
    std::optional<UpdateInfo> info;
    // The page's copy is taken first, because the release itself is moved into `pending` on the
    // next line.
    if (*found) info = UpdateInfo{(*found)->version, (*found)->notes};
    // Runs on every successful check, so a check that finds nothing stores an empty offer and
    // forgets any earlier one.
    pending.replace(std::move(*found));
    return info;
}

Expected<void, std::string> install_update(App& app, core::AppState& state, PendingUpdate& pending) {
    // Held until the function returns. A second install started meanwhile gets INSTALL_RUNNING at
    // once instead of waiting.
    const auto installing = update::begin_install();
    if (!installing.owns_lock()) return Unexpected(std::string(update::INSTALL_RUNNING));
    if (!state.uploading.lock()->empty())
        return Unexpected(std::string("Wait for the upload to finish, then update."));
    const auto release = pending.offered();
    if (!release) return Unexpected(std::string("There's no update to install."));

    const auto failed = [](const std::string& text) {
        return Unexpected("Couldn't install the update: " + text);
    };
    const auto executable = app.desktop().executable_path();
    if (!executable) return failed(executable.error());
    // Before the download, which may be large, and before any request at all.
    if (auto replaceable = update::check_replaceable(*executable); !replaceable)
        return failed(replaceable.error());
    auto package = update::fetch_verified_package(*release, app.desktop().updater_config(), *executable);
    if (!package) return failed(package.error());
    // The result is always wrapped as a failure. Per the desktop contract, replace_process returns
    // only when replacing the process failed.
    return failed(update::install_executable(
        std::move(*package), *executable,
        [&](const std::filesystem::path& path) { return app.desktop().replace_process(path); }));
}

}  // namespace brondal::app
