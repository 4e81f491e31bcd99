#!/usr/bin/python3
"""A StatusNotifierWatcher with a host, on the session bus, for tests of tray icons.

Usage: fake_status_notifier_watcher.py --record FILE

Owns org.kde.StatusNotifierWatcher, reports a registered host, and appends one JSON line per item
registration to FILE: {"sender": <unique bus name>, "service": <the argument>}. Prints "ready" on standard
output once it owns the name. Ends on SIGTERM or SIGINT.
"""
import argparse
import json
import signal
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = 'org.kde.StatusNotifierWatcher'


class Watcher(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, '/StatusNotifierWatcher')
        self.record = record
        self.items = []

    @dbus.service.method(WATCHER, in_signature='s', out_signature='', sender_keyword='sender')
    def RegisterStatusNotifierItem(self, service, sender=None):
        self.items.append(f'{sender}{service}' if service.startswith('/') else service)
        with open(self.record, 'a') as out:
            out.write(json.dumps({'sender': str(sender), 'service': str(service)}) + '\n')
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--record', required=True)
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    watcher = Watcher(bus, args.record)
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)  # kept: releasing it drops the name
    for number in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, number, loop.quit)
    print('ready', flush=True)
    loop.run()
    del watcher, name


if __name__ == '__main__':
    sys.exit(main())
