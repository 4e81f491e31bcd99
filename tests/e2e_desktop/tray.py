"""The program's tray icon as a tray host sees it over D-Bus: the items registered with the
StatusNotifierWatcher, an item's properties, and its menu, whose items a host clicks with dbusmenu events."""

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
        """`registration` as the watcher lists it: a bus name, and the item's object path if not the usual."""
        service, slash, path = registration.partition("/")
        self.bus = bus
        self.service = service
        self.path = slash + path if slash else "/StatusNotifierItem"

    def property(self, name):
        proxy = self.bus.get_object(self.service, self.path, introspect=False)
        return proxy.Get(ITEM, name, dbus_interface="org.freedesktop.DBus.Properties", timeout=TIMEOUT)

    def alive(self):
        try:
            self.title()
            return True
        except dbus.DBusException:
            return False

    def title(self):
        return str(self.property("Title"))

    def _menu(self):
        return self.bus.get_object(self.service, self.property("Menu"), introspect=False)

    def menu(self):
        """The menu's top-level items in menu order, separators included, each as a dict of its id and its
        dbusmenu properties (numbers as int, the rest as str)."""
        _, layout = self._menu().GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU,
                                           timeout=TIMEOUT)
        return [{"id": int(item_id), **{str(name): int(value) if isinstance(value, dbus.Int32) else str(value)
                                        for name, value in properties.items()}}
                for item_id, properties, _ in layout[2]]

    def menu_items(self):
        """The menu's top-level items but separators as (id, label, toggle state or None), in menu order."""
        return [(item["id"], item.get("label", ""), item["toggle-state"] if item.get("toggle-type") else None)
                for item in self.menu() if item.get("type") != "separator"]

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
