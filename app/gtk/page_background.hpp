#pragma once

// The colour that the page paints behind everything, so that the window and the web view show it while
// the page has not painted yet (at start, and each time the window comes back from the tray).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/web/config/app_context.hpp"

namespace brondal::gtk {

// The background of the style sheet's `body` rule (`background` or `background-color`, the last one
// given), with a `var(--name)` looked up among the custom properties of `:root`. Rules inside at-rules
// do not count. None when the sheet gives no such value.
std::optional<std::string> page_background(std::string_view style_sheet);

// Gives the window and the view the background of the first of the page's style sheets that has one.
void paint_page_background(GtkWindow* window, WebKitWebView* view, const web::AppContext& context);

}  // namespace brondal::gtk
