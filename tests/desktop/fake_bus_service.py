"""What the test's fake session-bus services share: the command line, owning the name, the "ready" line
and ending on SIGTERM or SIGINT."""
import argparse
import json
import signal

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib


def append_record(path, entry):
    with open(path, 'a') as out:
        out.write(json.dumps(entry) + '\n')


def serve(bus_name, make_service):
    """Parses --record FILE [--later], makes the service with (bus, FILE), owns bus_name and runs until
    signalled. With --later it is ready as soon as it is on the bus but owns the name only on SIGUSR1, so
    that a test can make the service appear at an instant of its choosing."""
    parser = argparse.ArgumentParser()
    parser.add_argument('--record', required=True)
    parser.add_argument('--later', action='store_true')
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    service = make_service(bus, args.record)
    names = []  # kept: releasing the name drops it

    def own_name():
        names.append(dbus.service.BusName(bus_name, bus, do_not_queue=True))
        return GLib.SOURCE_REMOVE
    if args.later:
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, own_name)
    else:
        own_name()
    for number in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, number, loop.quit)
    print('ready', flush=True)
    loop.run()
    del service, names
