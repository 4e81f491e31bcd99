#include "app/gtk/page_focus.hpp"

namespace brondal::gtk {
namespace {

// A world of its own, so that the page's scripts cannot see or change this one.
constexpr const char* FOCUS_WORLD = "brondal-shell-focus";

// WebKit tells a reader of a control only when the focus moves to it, and the page's focus did not move
// while the window was away: when the page gets the focus back, its focused control is given the focus
// anew. With none, the page's own handler of the same event decides.
constexpr const char* ANNOUNCE_FOCUSED_CONTROL_ON_RETURN = R"js(window.addEventListener("focus", () => {
  const control = document.activeElement;
  if (!control || control === document.body) return;
  control.blur();
  control.focus({ preventScroll: true });
});)js";

// A Tab that the page leaves unused comes back to GTK, whose key echo tells a reader of it a second time
// before the window moves the focus on. So the page takes the Tab from its last control (Shift+Tab from
// its first) itself and goes on at its other end. `focusPageEnd` serves the shell as well, for a Tab from
// a control that is no stop of its own.
constexpr const char* TAB_ROUND_THE_PAGE = R"js((() => {
  const CANDIDATES = 'a[href], area[href], button, input:not([type="hidden"]), select, textarea, iframe, ' +
    'summary, [tabindex], [contenteditable]';
  // Where Tab stops, in its order: a positive tabindex first, lowest first, then the others as they stand.
  const rank = (control) => control.tabIndex || Number.MAX_SAFE_INTEGER;
  const stops = () => [...document.querySelectorAll(CANDIDATES)]
    .filter((control) => control.tabIndex >= 0 && !control.matches(":disabled") &&
      control.checkVisibility({ visibilityProperty: true }))
    .sort((a, b) => rank(a) - rank(b));
  const end = (all, backward) => (backward ? all.at(-1) : all[0]);
  window.focusPageEnd = (backward) => end(stops(), backward)?.focus();
  // By its code: WebKit names Shift+Tab's key "Unidentified".
  window.addEventListener("keydown", (event) => {
    if (event.keyCode !== 9 || event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey) return;
    const all = stops();
    if (all.length === 0 || document.activeElement !== end(all, !event.shiftKey)) return;
    event.preventDefault();
    end(all, event.shiftKey).focus();
  });
})();)js";

void add_script(WebKitWebView* view, const char* source) {
    WebKitUserScript* script = webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                                FOCUS_WORLD, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
}

}  // namespace

void PageFocus::attach(GtkWindow* window, WebKitWebView* view) {
    view_ = view;
    // GTK announces no focus on a redundant object; a reader passes over it as it does over a filler.
    atk_object_set_role(gtk_widget_get_accessible(GTK_WIDGET(view)), ATK_ROLE_REDUNDANT_OBJECT);
    add_script(view, ANNOUNCE_FOCUSED_CONTROL_ON_RETURN);
    add_script(view, TAB_ROUND_THE_PAGE);
    g_signal_connect(window, "focus", G_CALLBACK(on_window_focus), this);
}

// With the view focused, the window is asked to move the focus on only when the page's Tab or Shift+Tab
// found no further control; GTK would take the focus off the view and give it back, a stop of its own,
// after which the page has no focused control. The focus stays on the view and goes to the page's first
// or last control; a page with none keeps its focus nowhere.
gboolean PageFocus::on_window_focus(GtkWidget*, GtkDirectionType direction, gpointer self) {
    auto& focus = *static_cast<PageFocus*>(self);
    if (!gtk_widget_has_focus(GTK_WIDGET(focus.view_))) return FALSE;
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
    webkit_web_view_evaluate_javascript(
        focus.view_, direction == GTK_DIR_TAB_BACKWARD ? "focusPageEnd(true)" : "focusPageEnd(false)", -1,
        FOCUS_WORLD, nullptr, nullptr, nullptr, nullptr);
    return TRUE;
}

}  // namespace brondal::gtk
