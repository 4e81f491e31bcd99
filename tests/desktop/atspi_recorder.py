#!/usr/bin/python3
"""Records what a screen reader hears of notifications: every object of role notification or alert, of any
program on the accessibility bus, that becomes showing.

Usage: atspi_recorder.py --record FILE

Appends one JSON line per such event to FILE: {"role", "name", "text", "app"}, the object's accessible
name and text as a reader asks for them when it comes to the event. Prints "ready" on standard output
once it listens. Ends on SIGTERM or SIGINT.
"""
import argparse
import signal

import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

from fake_bus_service import append_record  # noqa: E402

NOTIFYING = {Atspi.Role.NOTIFICATION: 'notification', Atspi.Role.ALERT: 'alert'}


def text_of(source):
    if 'Text' not in source.get_interfaces():
        return None
    return Atspi.Text.get_text(source, 0, Atspi.Text.get_character_count(source))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--record', required=True)
    args = parser.parse_args()
    Atspi.init()

    def on_event(event):
        source = event.source
        if event.detail1 != 1 or source is None:
            return
        role = NOTIFYING.get(source.get_role())
        if role is None:
            return
        application = source.get_application()
        append_record(args.record, {'role': role, 'name': source.get_name(), 'text': text_of(source),
                                    'app': application.get_name() if application else None})

    listener = Atspi.EventListener.new(on_event)
    listener.register('object:state-changed:showing')
    for number in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, number, Atspi.event_quit)
    print('ready', flush=True)
    Atspi.event_main()


if __name__ == '__main__':
    main()
