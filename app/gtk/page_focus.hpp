#pragma once

// Keeps a screen reader's focus on the page's own controls. The view is only the page's frame: GTK would
// announce it as a control of its own, nameless and greyed, each time the window gets the keyboard focus
// back (from the tray, from the folder dialog, from another program) and each time Tab runs past the
// page's last control or Shift+Tab past its first, where GTK cycles through the window's widgets, of
// which the view is the only one. So the view is never announced; the page's focused control is
// announced again when the window gets the focus back; and Tab goes round within the page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace brondal::gtk {

class PageFocus {
  public:
    PageFocus() = default;
    PageFocus(const PageFocus&) = delete;
    PageFocus& operator=(const PageFocus&) = delete;

    // Takes over the focus of `window`, whose one focusable widget is `view`. Once, for the window's life.
    void attach(GtkWindow* window, WebKitWebView* view);

  private:
    static gboolean on_window_focus(GtkWidget*, GtkDirectionType direction, gpointer self);

    WebKitWebView* view_ = nullptr;
};

}  // namespace brondal::gtk
