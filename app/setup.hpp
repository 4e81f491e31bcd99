#pragma once

// The setup step: settings, shared state, watcher, tray, the window's first state and the background
// tasks. What it reaches of the system is given here so that tests can point it elsewhere.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/app_identifier.hpp"
#include "app/tray.hpp"
#include "common/expected.hpp"
#include "core/upload/auto_upload.hpp"
#include "platform/credential_store.hpp"
#include "platform/folders.hpp"

namespace brondal::app {

inline constexpr std::string_view SETTINGS_FILE_NAME = "settings.json";
inline constexpr std::string_view HIDDEN_ARGUMENT = "--hidden";

struct SetupOptions {
    // The user's roaming application-data folder; none when it cannot be found.
    std::function<std::optional<std::filesystem::path>()> app_data_folder = [] {
        return platform::roaming_app_data_folder();
    };
    std::function<std::unique_ptr<platform::CredentialStore>()> make_credentials =
        platform::make_system_credential_store;
    std::chrono::milliseconds auto_upload_tick = core::AUTO_UPLOAD_TICK;
    std::chrono::milliseconds tray_refresh_interval = TRAY_REFRESH_INTERVAL;
    std::chrono::milliseconds tray_host_wait = TRAY_HOST_WAIT;
};

Expected<void, std::string> setup_app(App& app, const SetupOptions& options);

}  // namespace brondal::app
