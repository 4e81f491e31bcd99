#pragma once

// The program's built-in configuration: identity, the one window, the page's security policy and
// permissions, the update service's settings, the default window icon and the embedded page. Built once
// per run by `build_context` and read-only afterwards.

#include <optional>
#include <string>
#include <vector>

#include "app/app_identifier.hpp"
#include "app/update/semantic_version.hpp"
#include "app/web/config/page_permissions.hpp"
#include "app/web/embed/embedded_assets.hpp"

namespace brondal::web {

struct WindowConfig {
    std::string label;
    // A path on the program's own origin.
    std::string url;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool visible = false;
    bool skip_taskbar = false;
    bool focus = true;
    bool zoom_hotkeys_enabled = false;
    bool incognito = false;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    // The base64 text of a minisign public key.
    std::string pubkey;
};

struct Configuration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string content_security_policy;
    UpdaterSettings updater;
};

struct PackageInfo {
    std::string name;
    app::update::SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppContext {
    Configuration configuration;
    PackageInfo package;
    // The PNG file of the program's icon at `LARGE_ICON_SIZE`.
    std::optional<std::string> default_window_icon;
    // The program's icon as PNG files, one per size ("/16.png" ... "/256.png").
    EmbeddedAssets icons;
    PagePermissions permissions;
    EmbeddedAssets assets;
};

using app::APP_IDENTIFIER;
inline constexpr std::string_view MAIN_WINDOW = "main";
// The size of the default window icon: the usual large-icon size.
inline constexpr int LARGE_ICON_SIZE = 32;

}  // namespace brondal::web
