// What makes the test build of the program differ from the program, besides its update settings: the
// page in its window can be driven by WebKitWebDriver.

#include "app/gtk/automation.hpp"

namespace {

// Before main, so before the window and its view exist.
const bool automation = (brondal::gtk::allow_automation(), true);

}  // namespace
