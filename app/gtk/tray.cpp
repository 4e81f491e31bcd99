#include "app/gtk/tray.hpp"

#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "app/web/config/app_context.hpp"
#include "platform/private_folder.hpp"

namespace brondal::gtk {
namespace {

constexpr const char* INDICATOR_ID = "brondal_uploader";
constexpr const char* ICON_NAME = "brondal-uploader-tray";
constexpr gint DBUS_TIMEOUT_MS = 5000;

bool status_notifier_host_registered() {
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, DBUS_TIMEOUT_MS, nullptr, nullptr);
    if (!reply) return false;
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(reply, "(v)", &value);
    return g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
}

bool xembed_tray_present() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(xdisplay));
    return XGetSelectionOwner(xdisplay, XInternAtom(xdisplay, selection.c_str(), False)) != None;
}

// The tray host reads the image from a file, in the runtime folder or, where others may write that, the
// cache folder: someone else's folder would let them swap the icon or keep it from being written.
Expected<std::string, std::string> write_icon(std::string_view png) {
    const std::filesystem::path bases[] = {g_get_user_runtime_dir(), g_get_user_cache_dir()};
    const auto folder =
        platform::write_private_file(bases, std::filesystem::path(std::string(web::APP_IDENTIFIER)) / "tray",
                                     std::string(ICON_NAME) + ".png", png);
    if (!folder) return Unexpected("cannot write the tray icon: " + folder.error().message());
    return folder->string();
}

void on_connection_changed(AppIndicator*, gboolean connected, gpointer tray) {
    static_cast<Tray*>(tray)->set_connected(connected != FALSE);
}

}  // namespace

Expected<std::unique_ptr<Tray>, std::string> Tray::create(const app::TraySpec& spec,
                                                          std::string_view icon_png, MenuHandler on_menu) {
    const auto folder = write_icon(icon_png);
    if (!folder) return Unexpected(folder.error());

    std::unique_ptr<Tray> tray(new Tray(spec.id, std::move(on_menu)));
    GtkWidget* menu = gtk_menu_new();
    for (const app::TrayMenuItem& spec_item : spec.menu) {
        GtkWidget* widget = nullptr;
        switch (spec_item.kind) {
            case app::TrayMenuItem::Kind::Separator:
                widget = gtk_separator_menu_item_new();
                break;
            case app::TrayMenuItem::Kind::CheckItem:
                widget = gtk_check_menu_item_new_with_label(spec_item.text.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), spec_item.checked);
                break;
            case app::TrayMenuItem::Kind::Item:
                widget = gtk_menu_item_new_with_label(spec_item.text.c_str());
                break;
        }
        gtk_widget_set_sensitive(widget, spec_item.enabled);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        if (spec_item.kind == app::TrayMenuItem::Kind::Separator) continue;
        struct Pick {
            Tray* tray;
            std::string id;
        };
        const gulong handler = g_signal_connect_data(
            widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                const auto* pick = static_cast<Pick*>(data);
                pick->tray->on_menu_(pick->id);
            }),
            new Pick{tray.get(), spec_item.id},
            [](gpointer data, GClosure*) { delete static_cast<Pick*>(data); }, GConnectFlags{});
        tray->items_.emplace(spec_item.id, Item{widget, handler});
    }
    gtk_widget_show_all(menu);

    AppIndicator* indicator =
        app_indicator_new(INDICATOR_ID, ICON_NAME, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_icon_theme_path(indicator, folder->c_str());
    app_indicator_set_icon_full(indicator, ICON_NAME, spec.tooltip.c_str());
    app_indicator_set_title(indicator, spec.tooltip.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    // The indicator registers with the host on its own, now or whenever one appears; until it reports, a
    // host already on the bus counts.
    tray->connected_ = status_notifier_host_registered();
    tray->indicator_.reset(G_OBJECT(indicator));
    tray->connection_handler_ = g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                                                 G_CALLBACK(on_connection_changed), tray.get());
    return tray;
}

// The handlers point at this tray, and the indicator and its menu may outlive it while someone else (the
// session bus's export of them) still holds a reference.
Tray::~Tray() {
    for (const auto& [id, item] : items_)
        g_signal_handler_disconnect(item.widget, item.handler);
    if (indicator_) g_signal_handler_disconnect(indicator_.get(), connection_handler_);
}

bool Tray::shown() const {
    // Without a StatusNotifier host the indicator falls back to an XEmbed icon, shown if the display has
    // such a tray.
    return connected_ || xembed_tray_present();
}

void Tray::set_tooltip(std::string_view text) {
    const std::string title(text);
    app_indicator_set_title(APP_INDICATOR(indicator_.get()), title.c_str());
}

std::optional<bool> Tray::item_checked(std::string_view item_id) const {
    const auto item = items_.find(item_id);
    if (item == items_.end() || !GTK_IS_CHECK_MENU_ITEM(item->second.widget)) return std::nullopt;
    return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item->second.widget)) != FALSE;
}

Expected<void, std::string> Tray::set_item_checked(std::string_view item_id, bool checked) {
    const auto item = items_.find(item_id);
    if (item == items_.end() || !GTK_IS_CHECK_MENU_ITEM(item->second.widget)) {
        return Unexpected("no check item " + std::string(item_id));
    }
    // Setting the mark emits the item's activation, which is no pick of the user's.
    g_signal_handler_block(item->second.widget, item->second.handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item->second.widget), checked);
    g_signal_handler_unblock(item->second.widget, item->second.handler);
    return {};
}

}  // namespace brondal::gtk
