#pragma once

// The bodies of the page commands that are the shell's own. Each gets its arguments already read by the
// dispatcher and gives its result or the one error text that the page shows.

#include <filesystem>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/pending_update.hpp"
#include "app/records/background_records.hpp"
#include "app/records/overview_records.hpp"
#include "app/records/update_records.hpp"
#include "common/expected.hpp"
#include "core/state/app_state.hpp"

namespace brondal::app {

// Run on the main thread.
Expected<Overview, std::string> get_overview(core::AppState& state);
Expected<Overview, std::string> add_folder(App& app, core::AppState& state,
                                           const std::filesystem::path& path);
Expected<Overview, std::string> remove_folder(App& app, core::AppState& state,
                                              const std::filesystem::path& path);
Expected<Overview, std::string> set_server_url(core::AppState& state, const std::string& url);
Expected<void, std::string> set_auto_upload(App& app, core::AppState& state, bool enabled);
Expected<void, std::string> set_character_included(core::AppState& state, const std::string& source,
                                                   const std::string& guid, bool included);
Expected<BackgroundInfo, std::string> get_background(App& app);
Expected<void, std::string> set_start_at_login(App& app, bool enabled);
Expected<void, std::string> open_my_data(App& app, core::AppState& state);
Expected<void, std::string> sign_in_cancel(core::AppState& state);
Expected<void, std::string> sign_out(core::AppState& state);

// Run as tasks.
// None when no update is offered.
Expected<std::optional<UpdateInfo>, std::string> check_for_update(App& app, PendingUpdate& pending);
// Returns only when the install failed: on success the program has been replaced by the new one.
Expected<void, std::string> install_update(App& app, core::AppState& state, PendingUpdate& pending);

}  // namespace brondal::app
