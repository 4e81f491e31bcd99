#include "app/gtk/page_focus.hpp"

#include <initializer_list>
#include <memory>

#include "app/gtk/main_thread.hpp"
#include "platform/linux/owned_object.hpp"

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

}  // namespace

void PageFocus::attach(GtkWindow* window, WebKitWebView* view) {
    view_ = view;
    // GTK announces no focus on a redundant object; a reader passes over it as it does over a filler.
    atk_object_set_role(gtk_widget_get_accessible(GTK_WIDGET(view)), ATK_ROLE_REDUNDANT_OBJECT);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        ANNOUNCE_FOCUSED_CONTROL_ON_RETURN, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, FOCUS_WORLD, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
    g_signal_connect(window, "focus", G_CALLBACK(on_window_focus), this);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_view_key_press), this);
}

// With the view focused, the window is asked to move the focus on only when the page's Tab or Shift+Tab
// found no further control; GTK would take the focus off the view and give it back, a stop of its own,
// after which the page has no focused control. The page is handed the key again instead, which, with
// nothing focused, goes to its first or last control.
gboolean PageFocus::on_window_focus(GtkWidget*, GtkDirectionType direction, gpointer self) {
    auto& focus = *static_cast<PageFocus*>(self);
    if (!gtk_widget_has_focus(GTK_WIDGET(focus.view_))) return FALSE;
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
    if (focus.wrapped_) return TRUE;
    focus.wrapped_ = true;
    // After WebKit's own handling of the page's answer, which asked for this.
    const std::shared_ptr<WebKitWebView> view(WEBKIT_WEB_VIEW(g_object_ref(focus.view_)),
                                              platform::ObjectUnref{});
    run_when_idle([view, backward = direction == GTK_DIR_TAB_BACKWARD] { press_tab(view.get(), backward); });
    return TRUE;
}

// WebKit hands a key that the page left unused back to GTK as a copy, with the key's own time, after
// the page may have asked for a wrap: that copy is not a new key.
gboolean PageFocus::on_view_key_press(GtkWidget*, GdkEvent* event, gpointer self) {
    auto& focus = *static_cast<PageFocus*>(self);
    if (event->key.send_event || event->key.time == focus.key_time_) return FALSE;
    focus.key_time_ = event->key.time;
    focus.wrapped_ = false;
    return FALSE;
}

void PageFocus::press_tab(WebKitWebView* page, bool backward) {
    GtkWidget* view = GTK_WIDGET(page);
    GdkWindow* surface = gtk_widget_get_window(view);
    // Gone with its window meanwhile.
    if (!surface) return;
    GdkDisplay* display = gtk_widget_get_display(view);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    const guint keyval = backward ? GDK_KEY_ISO_Left_Tab : GDK_KEY_Tab;
    GdkKeymapKey* keys = nullptr;
    gint found = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_Tab, &keys, &found);
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(surface));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = backward ? GDK_SHIFT_MASK : 0;
        event->key.keyval = keyval;
        event->key.hardware_keycode = found > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        event->key.group = found > 0 ? static_cast<guint8>(keys[0].group) : 0;
        if (keyboard) gdk_event_set_device(event, keyboard);
        // Straight to the view: a reader echoes each key that passes through GTK's event loop, and the
        // user has heard this one already.
        gtk_widget_event(view, event);
        gdk_event_free(event);
    }
    g_free(keys);
}

}  // namespace brondal::gtk
