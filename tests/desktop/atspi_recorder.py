#!/usr/bin/python3
"""Records what a screen reader hears of notifications: every object of role notification or alert, of any
program on the accessibility bus, that becomes showing; with --focus, also every object that takes the focus;
with --keys, also every key press that a program tells listeners of (which is what a reader echoes).

Usage: atspi_recorder.py --record FILE [--focus] [--keys]

Appends one JSON line per such event to FILE. A notification: {"role", "name", "text", "app"}, the object's
accessible name and text as a reader asks for them when it comes to the event. A focus:
{"focus": role, "name", "in_page", "app"}, where "in_page" tells whether the object lies within a web
document. A key press: {"key": the key's name}. Prints "ready" on standard output once it listens. Ends on SIGTERM or SIGINT.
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


def application_name(source):
    application = source.get_application()
    return application.get_name() if application else None


def in_page(source):
    node = source.get_parent()
    while node is not None:
        if node.get_role() == Atspi.Role.DOCUMENT_WEB:
            return True
        node = node.get_parent()
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--record', required=True)
    parser.add_argument('--focus', action='store_true')
    parser.add_argument('--keys', action='store_true')
    args = parser.parse_args()
    Atspi.init()

    def on_showing(event):
        source = event.source
        if event.detail1 != 1 or source is None:
            return
        role = NOTIFYING.get(source.get_role())
        if role is None:
            return
        append_record(args.record, {'role': role, 'name': source.get_name(), 'text': text_of(source),
                                    'app': application_name(source)})

    def on_focus(event):
        source = event.source
        if event.detail1 != 1 or source is None:
            return
        try:
            append_record(args.record, {'focus': source.get_role_name(), 'name': source.get_name(),
                                        'in_page': in_page(source), 'app': application_name(source)})
        except GLib.Error as error:
            append_record(args.record, {'focus': None, 'error': str(error)})

    listeners = [Atspi.EventListener.new(on_showing)]
    listeners[0].register('object:state-changed:showing')
    if args.focus:
        listeners.append(Atspi.EventListener.new(on_focus))
        listeners[1].register('object:state-changed:focused')
    if args.keys:
        def on_key(event):
            if event.type != Atspi.EventType.KEY_PRESSED_EVENT:
                return False
            append_record(args.record, {'key': event.event_string})
            return False

        listeners.append(Atspi.DeviceListener.new(on_key))
        # Each set of modifiers is a listener's registration of its own.
        for modifiers in range(1 << 8):
            Atspi.register_keystroke_listener(listeners[-1], None, modifiers, 1 << Atspi.EventType.KEY_PRESSED_EVENT,
                                              Atspi.KeyListenerSyncType.NOSYNC)
    for number in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, number, Atspi.event_quit)
    print('ready', flush=True)
    Atspi.event_main()


if __name__ == '__main__':
    main()
