#pragma once

// The tray icon as a StatusNotifier item (ayatana appindicator) with its menu. Its image is the default
// window icon, written once as a PNG file for the tray host to read; the tooltip is the indicator's title,
// the only hover text the protocol carries here.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/desktop.hpp"
#include "common/expected.hpp"
#include "platform/linux/owned_object.hpp"

namespace brondal::gtk {

class Tray {
  public:
    using MenuHandler = std::function<void(std::string_view item_id)>;

    // Made whether or not a tray host is there: it follows the hosts that come and go.
    static Expected<std::unique_ptr<Tray>, std::string> create(const app::TraySpec& spec,
                                                               std::string_view icon_png,
                                                               MenuHandler on_menu);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    const std::string& id() const { return id_; }
    // Whether a tray host shows the icon now: a StatusNotifier host, or an XEmbed tray on the display.
    bool shown() const;
    void set_connected(bool connected) { connected_ = connected; }
    void set_tooltip(std::string_view text);
    std::optional<bool> item_checked(std::string_view item_id) const;
    // Sets the mark without reporting a pick.
    Expected<void, std::string> set_item_checked(std::string_view item_id, bool checked);

  private:
    struct Item {
        GtkWidget* widget;
        gulong handler;
    };
    Tray(std::string id, MenuHandler on_menu) : id_(std::move(id)), on_menu_(std::move(on_menu)) {}

    std::string id_;
    MenuHandler on_menu_;
    platform::OwnedObject<GObject> indicator_;
    gulong connection_handler_ = 0;
    bool connected_ = false;
    std::map<std::string, Item, std::less<>> items_;
};

}  // namespace brondal::gtk
