/*
 * Lets a test build have WebKitWebDriver drive the window's own view. Automation is allowed only
 * after allow_automation has run and WEBKIT_INSPECTOR_SERVER is set; each session's request for a
 * new view is then answered with the one existing view.
 */
#include "app/gtk/automation.hpp"

#include <atomic>

namespace brondal::gtk {
namespace {

std::atomic<bool> allowed{false};

// Hands back the given view instead of creating one, so the driver works on the real page.
WebKitWebView* drive_view(WebKitAutomationSession*, gpointer view) {
    return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(drive_view), view);
}

}  // namespace

void allow_automation() {
    allowed = true;
}

bool automated() {
    return allowed && g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
}

void serve_automation(WebKitWebContext* context, WebKitWebView* view) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
}

}  // namespace brondal::gtk
