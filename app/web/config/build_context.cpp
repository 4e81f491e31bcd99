/*
 * Assembles an AppContext from fixed values, the caller's asset table and the updater settings:
 * one main window, the content security policy, package data whose version is parsed from the
 * product version, the icon table with its default icon, and the page permissions. Only the
 * version parse can fail.
 */
#include "app/web/config/build_context.hpp"

#include "app/web/config/default_window_icon.hpp"
#include "app/web/config/security_policy.hpp"
#include "app/web/embed/tables.hpp"
#include "common/version.hpp"

namespace brondal::web {
namespace {

// The flags keep their WindowConfig defaults, so the window starts hidden and resizable.
WindowConfig main_window() {
    WindowConfig window;
    window.label = std::string(MAIN_WINDOW);
    window.url = "index.html";
    window.title = "Brondal Uploader";
    window.width = 760;
    window.height = 700;
    window.min_width = 480;
    window.min_height = 480;
    return window;
}

}  // namespace

Expected<AppContext, std::string> build_context(EmbeddedAssets assets, const UpdaterBuildSettings& updater) {
    AppContext context;
    Configuration& configuration = context.configuration;
    configuration.product_name = "Brondal Uploader";
    configuration.version = std::string(PRODUCT_VERSION);
    configuration.identifier = std::string(APP_IDENTIFIER);
    configuration.windows.push_back(main_window());
    configuration.content_security_policy = std::string(CONTENT_SECURITY_POLICY);
    configuration.updater.endpoints = {updater.endpoint};
    configuration.updater.pubkey = updater.pubkey;

    // This parses the same text stored in configuration.version; a parse error is returned in
    // place of the context.
    auto version = app::update::parse_semantic_version(configuration.version);
    if (!version) return Unexpected(std::move(version).error());
    context.package = PackageInfo{configuration.product_name, std::move(*version), "",
                                  "Uploads Brondal addon data to the Brondal site", "brondal-uploader"};

    context.icons = icon_assets();
    // This reads context.icons, so it must come after the line above; a missing or wrongly sized
    // icon leaves it empty and does not fail the build.
    context.default_window_icon = default_window_icon(context.icons, LARGE_ICON_SIZE);
    context.permissions = page_permissions();
    context.assets = assets;
    return context;
}

}  // namespace brondal::web
