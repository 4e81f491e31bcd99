#!/usr/bin/python3
"""A StatusNotifierWatcher with a host, on the session bus, for tests of tray icons.

Usage: fake_status_notifier_watcher.py --record FILE

Owns org.kde.StatusNotifierWatcher, reports a registered host, and appends one JSON line per item
registration to FILE: {"sender": <unique bus name>, "service": <the argument>, "item": <the item as the
watcher lists it>}. Prints "ready" on standard output once it owns the name. Ends on SIGTERM or SIGINT.
"""
import sys

import dbus
import dbus.service

from fake_bus_service import append_record, serve

WATCHER = 'org.kde.StatusNotifierWatcher'


class Watcher(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, '/StatusNotifierWatcher')
        self.record = record
        self.items = []

    @dbus.service.method(WATCHER, in_signature='s', out_signature='', sender_keyword='sender')
    def RegisterStatusNotifierItem(self, service, sender=None):
        self.items.append(f'{sender}{service}' if service.startswith('/') else service)
        append_record(self.record, {'sender': str(sender), 'service': str(service), 'item': str(self.items[-1])})
        self.StatusNotifierItemRegistered(self.items[-1])

    @dbus.service.method(WATCHER, in_signature='s', out_signature='')
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature='s')
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return {
            'RegisteredStatusNotifierItems': dbus.Array(self.items, signature='s'),
            'IsStatusNotifierHostRegistered': dbus.Boolean(True),
            'ProtocolVersion': dbus.Int32(0),
        }


if __name__ == '__main__':
    sys.exit(serve(WATCHER, Watcher))
