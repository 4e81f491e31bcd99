"""What every desktop case works with: a run of the program under test and its log of what reached the test
dispatcher, the fake services of the desktop, the case's folders, checks and waits.

Import this before the whole-program run's helpers (x11, processes, records, tray): it puts their folder on
the path.
"""
import os
import pathlib
import signal
import subprocess
import sys
import tempfile

import dbus

HERE = pathlib.Path(__file__).resolve().parent
# The X11, process and tray helpers of the whole-program run serve these tests too.
sys.path.insert(0, str(HERE.parent / 'e2e_desktop'))

import processes  # noqa: E402
import tray  # noqa: E402
from records import read_json_lines  # noqa: E402

WINDOW_TITLE = 'Brondal Uploader'


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, condition, timeout=60.0):
    return processes.wait_until(what, condition, timeout, interval=0.05)


SANITIZER_REPORTS = ('ERROR: AddressSanitizer', 'ERROR: LeakSanitizer', 'runtime error:')


def web_processes(pid):
    """The WebKit web content processes below `pid`."""
    return processes.descendants_named(pid, 'WebKitWebProces')


def check_no_sanitizer_report(stderr):
    for report in SANITIZER_REPORTS:
        check(report not in stderr, f'the program hit a sanitizer report:\n{stderr}')


class Program:
    """One run of the program under test, with its log of what reached the test dispatcher."""

    def __init__(self, context, args=(), env=None, unset=()):
        self.context = context
        self.log = context.work / f'log-{len(context.programs)}.jsonl'
        environment = dict(os.environ, BRONDAL_TEST_LOG=str(self.log), NO_AT_BRIDGE='1')
        environment.update(env or {})
        for name in unset:
            environment.pop(name, None)
        self.process = subprocess.Popen([context.program, *args], env=environment, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        context.programs.append(self)

    def records(self, kind=None, timed=False):
        """The log's records, of one kind if given; each with its time "t" only when `timed`."""
        records = [r for r in read_json_lines(self.log) if kind is None or r['kind'] == kind]
        if not timed:
            for record in records:
                record.pop('t', None)
        return records

    def wait_record(self, kind, timeout=60.0):
        return wait_for(f'a "{kind}" record', lambda: self.records(kind), timeout)[0]

    def reports(self):
        return {r['name']: r['value'] for r in self.records('report')}

    def wait_exit(self, timeout=60.0):
        try:
            stdout, stderr = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure('the program did not end')
        check(stdout == b'', f'the program wrote to standard output: {stdout!r}')
        check_no_sanitizer_report(stderr.decode(errors='replace'))
        return self.process.returncode, stderr.decode(errors='replace')

    def stop(self):
        """Ends the program if it still runs; gives what it wrote to standard error."""
        if self.process.returncode is not None:
            return ''
        if self.process.poll() is None:
            self.process.terminate()
        try:
            stdout, stderr = self.process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            stdout, stderr = self.process.communicate()
        check(stdout == b'', f'the program wrote to standard output: {stdout!r}')
        check_no_sanitizer_report(stderr.decode(errors='replace'))
        return stderr.decode(errors='replace')


class Helper:
    """A fake service script that prints "ready" once it owns its bus name, or, started `later`, once it
    is on the bus, to take the name when told to `appear`; `options` go on its command line."""

    def __init__(self, context, script, later=False, options=()):
        self.context = context
        self.record = context.work / f'{script}.jsonl'
        self.process = context.helpers.start_service(
            script, ['/usr/bin/python3', str(HERE / script), '--record', str(self.record),
                     *(['--later'] if later else []), *options])

    def appear(self):
        self.process.send_signal(signal.SIGUSR1)

    def records(self):
        return read_json_lines(self.record)

    def stop(self):
        self.context.helpers.stop(self.process)


class Context:
    def __init__(self, program, output):
        self.program = program
        self.output = pathlib.Path(output)
        self.output.mkdir(parents=True, exist_ok=True)
        self.work = pathlib.Path(tempfile.mkdtemp(prefix='desktop-test-'))
        self.programs = []
        self.helpers = processes.Processes(self.work)


def screenshot_colours(path):
    subprocess.run(['import', '-window', 'root', str(path)], check=True)
    import gi
    gi.require_version('GdkPixbuf', '2.0')
    from gi.repository import GdkPixbuf
    image = GdkPixbuf.Pixbuf.new_from_file(str(path))
    pixels = image.get_pixels()
    stride, channels = image.get_rowstride(), image.get_n_channels()
    colours = set()
    # The window sits at the top left of a display without a window manager.
    for y in range(0, min(image.get_height(), 700), 4):
        row = y * stride
        for x in range(0, min(image.get_width(), 760), 4):
            at = row + x * channels
            colours.add(bytes(pixels[at:at + 3]))
    return len(colours)


def tray_item(registration):
    """The tray item of a registration that the fake watcher recorded, addressed on this session's bus as a
    tray host does."""
    return tray.TrayItem(dbus.SessionBus(), registration['item'])
