#!/usr/bin/python3
"""A desktop notification service on the session bus that records what it is asked to show.

Usage: fake_notifications.py --record FILE

Owns org.freedesktop.Notifications and appends one JSON line per Notify call to FILE:
{"app_name", "summary", "body", "desktop_entry"}. Prints "ready" on standard output once it owns the name.
Ends on SIGTERM or SIGINT.
"""
import sys

import dbus
import dbus.service

from fake_bus_service import append_record, serve

NOTIFICATIONS = 'org.freedesktop.Notifications'


class Notifications(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, '/org/freedesktop/Notifications')
        self.record = record
        self.last_id = 0

    @dbus.service.method(NOTIFICATIONS, in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        self.last_id += 1
        append_record(self.record, {
            'app_name': str(app_name), 'summary': str(summary), 'body': str(body),
            'desktop_entry': str(hints.get('desktop-entry', '')),
        })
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


if __name__ == '__main__':
    sys.exit(serve(NOTIFICATIONS, Notifications))
