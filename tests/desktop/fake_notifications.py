#!/usr/bin/python3
"""A desktop notification service on the session bus that records what it is asked to show.

Usage: fake_notifications.py --record FILE

Owns org.freedesktop.Notifications and appends one JSON line per Notify call to FILE:
{"app_name", "summary", "body", "desktop_entry"}. Prints "ready" on standard output once it owns the name.
Ends on SIGTERM or SIGINT.
"""
import argparse
import json
import signal
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NOTIFICATIONS = 'org.freedesktop.Notifications'


class Notifications(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, '/org/freedesktop/Notifications')
        self.record = record
        self.last_id = 0

    @dbus.service.method(NOTIFICATIONS, in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        self.last_id += 1
        with open(self.record, 'a') as out:
            out.write(json.dumps({
                'app_name': str(app_name), 'summary': str(summary), 'body': str(body),
                'desktop_entry': str(hints.get('desktop-entry', '')),
            }) + '\n')
        return dbus.UInt32(self.last_id)

    @dbus.service.method(NOTIFICATIONS, in_signature='', out_signature='as')
    def GetCapabilities(self):
        return dbus.Array(['body'], signature='s')

    @dbus.service.method(NOTIFICATIONS, in_signature='', out_signature='ssss')
    def GetServerInformation(self):
        return ('fake-notifications', 'tests', '1.0', '1.2')

    @dbus.service.method(NOTIFICATIONS, in_signature='u', out_signature='')
    def CloseNotification(self, notification_id):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--record', required=True)
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    service = Notifications(bus, args.record)
    name = dbus.service.BusName(NOTIFICATIONS, bus, do_not_queue=True)  # kept: releasing it drops the name
    for number in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, number, loop.quit)
    print('ready', flush=True)
    loop.run()
    del service, name


if __name__ == '__main__':
    sys.exit(main())
