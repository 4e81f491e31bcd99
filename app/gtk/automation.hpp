#pragma once

// Driving the window's page from WebKitWebDriver, for test builds of the program only: the program
// itself never calls `allow_automation`, so its page cannot be driven from outside.

#include <webkit2/webkit2.h>

namespace brondal::gtk {

// Called by a test build before `run_program`. Automation then runs when the process was started
// for it, as WebKitWebDriver starts a browser: with WEBKIT_INSPECTOR_SERVER set.
void allow_automation();

// Whether the page's view is made for automation.
bool automated();

// Lets the web context take automation sessions, each driving `view`.
void serve_automation(WebKitWebContext* context, WebKitWebView* view);

}  // namespace brondal::gtk
