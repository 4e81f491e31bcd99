// What makes the test build of the program differ from the program: its update settings, and the page
// in its window can be driven by WebKitWebDriver.

#include <cstdlib>

#include "app/gtk/automation.hpp"
#include "app/web/config/build_context.hpp"

namespace brondal::web {

// Linked in place of the program's own: the desktop run starts its update host on a port it learns only
// then, so the address comes from the run's environment.
UpdaterBuildSettings updater_build_settings() {
    const char* endpoint = std::getenv("BRONDAL_E2E_UPDATE_ENDPOINT");
    return {endpoint != nullptr ? endpoint : "", BRONDAL_UPDATER_PUBKEY};
}

}  // namespace brondal::web

namespace {

// Before main, so before the window and its view exist.
const bool automation = (brondal::gtk::allow_automation(), true);

}  // namespace
