"""The program's tray icon as a tray host sees it over D-Bus: the items registered with the
StatusNotifierWatcher, an item's title, and its menu, whose items a host clicks with dbusmenu events."""

import time

import dbus

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
WATCHER = "org.kde.StatusNotifierWatcher"
# Seconds: long enough for a program that is busy on a loaded machine; calls never introspect, as a GTK
# program may keep a connection that never answers that.
TIMEOUT = 20


def registered_items(bus):
    watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher", introspect=False)
    items = watcher.Get(WATCHER, "RegisteredStatusNotifierItems",
                        dbus_interface="org.freedesktop.DBus.Properties", timeout=TIMEOUT)
    return [str(item) for item in items]


class TrayItem:
    def __init__(self, bus, registration):
        service, slash, path = registration.partition("/")
        self.bus = bus
        self.service = service
        self.path = slash + path if slash else "/StatusNotifierItem"

    def _property(self, interface, path, name):
        proxy = self.bus.get_object(self.service, path, introspect=False)
        return proxy.Get(interface, name, dbus_interface="org.freedesktop.DBus.Properties", timeout=TIMEOUT)

    def alive(self):
        try:
            self.title()
            return True
        except dbus.DBusException:
            return False

    def title(self):
        return str(self._property(ITEM, self.path, "Title"))

    def _menu(self):
        path = self._property(ITEM, self.path, "Menu")
        return self.bus.get_object(self.service, path, introspect=False)

    def menu_items(self):
        """The menu's top-level items as (id, label, toggle state or None), in menu order."""
        _, layout = self._menu().GetLayout(0, -1, ["label", "type", "toggle-type", "toggle-state"],
                                           dbus_interface=MENU, timeout=TIMEOUT)
        items = []
        for child in layout[2]:
            item_id, properties = int(child[0]), child[1]
            if properties.get("type") == "separator":
                continue
            state = int(properties["toggle-state"]) if properties.get("toggle-type") else None
            items.append((item_id, str(properties.get("label", "")), state))
        return items

    def click(self, label):
        """Clicks the menu item with this label, as a tray host does when the user picks it, and waits for
        the program's answer, which comes also when the pick ends the program."""
        for item_id, item_label, _ in self.menu_items():
            if item_label == label:
                self._menu().Event(item_id, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(int(time.time())),
                                   dbus_interface=MENU, timeout=TIMEOUT)
                return
        raise AssertionError(f"the tray menu has no item {label!r}: {self.menu_items()}")

    def checked(self, label):
        for _, item_label, state in self.menu_items():
            if item_label == label:
                return state == 1
        raise AssertionError(f"the tray menu has no item {label!r}")
