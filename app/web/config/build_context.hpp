#pragma once

#include <string>

#include "app/web/config/app_context.hpp"
#include "common/expected.hpp"

namespace brondal::web {

// The endpoint and key come from the build settings; tests give their own.
struct UpdaterBuildSettings {
    std::string endpoint;
    std::string pubkey;
};
UpdaterBuildSettings updater_build_settings();

// Assembles the whole configuration around the page's asset table. Reads nothing from disk; fails only
// when a built-in value does not parse.
Expected<AppContext, std::string> build_context(
    EmbeddedAssets assets, const UpdaterBuildSettings& updater = updater_build_settings());

}  // namespace brondal::web
