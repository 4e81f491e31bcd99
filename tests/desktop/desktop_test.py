#!/usr/bin/python3
"""Desktop tests of the GTK shell, one case per run:

    desktop_test.py CASE --program PATH [--output DIR]

PATH is the desktop test program (or, for the cases that need no test dispatcher, the program itself).
The script starts its own X server (Xvfb) and session bus (dbus-run-session) with a fresh home
folder, then runs the case inside them. Every wait is for a condition, bounded by a deadline.
"""
import argparse
import base64
import hashlib
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
# The X11 and process helpers of the whole-program run serve these tests too.
sys.path.insert(0, str(HERE.parent / 'e2e_desktop'))

import processes  # noqa: E402
import x11  # noqa: E402
from records import read_json_lines  # noqa: E402

PAGES = HERE / 'pages'
ICON = HERE.parent.parent / 'app/gtk/icons/32.png'
CONFIGURED_POLICY = "default-src 'self'; connect-src 'none'; img-src 'self' data:; style-src 'self'"
WINDOW_TITLE = 'Brondal Uploader'
ACL = 'Command {} not allowed by ACL'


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
    is on the bus, to take the name when told to `appear`."""

    def __init__(self, context, script, later=False):
        self.context = context
        self.record = context.work / f'{script}.jsonl'
        self.process = context.helpers.start_service(
            script, ['/usr/bin/python3', str(HERE / script), '--record', str(self.record),
                     *(['--later'] if later else [])])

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


def expected_policy():
    digest = base64.b64encode(hashlib.sha256((PAGES / 'assets/test.js').read_bytes()).digest()).decode()
    return f"{CONFIGURED_POLICY}; script-src 'sha256-{digest}'"


# ---------------------------------------------------------------------------------------------- cases

def case_page_policy(context):
    program = Program(context)
    program.wait_record('ready')
    reports = program.reports()
    check(reports.get('page-failure') is None, f'the page failed: {reports.get("page-failure")}')
    check(reports['internals'] == {'writable': False, 'configurable': False, 'frozen': True,
                                   'keys': ['invoke', 'transformCallback']}, f'internals: {reports["internals"]}')
    for finding in ('inline-script-ran', 'inline-style-applied', 'added-script-ran'):
        check(reports[finding] is False, f'{finding} should be false')
    check(reports['stylesheet-applied'] is True, 'the page\'s own style sheet was not applied')
    policies = {v['policy'] for v in reports['violations']}
    check(policies == {expected_policy()}, f'served policy {policies} != {expected_policy()}')
    directives = sorted(v['directive'] for v in reports['violations'])
    check('script-src-elem' in directives and 'style-src-attr' in directives, f'violations: {directives}')
    for finding in ('fetch-web', 'fetch-own-file', 'fetch-own-origin'):
        check(reports[finding].startswith('refused'), f'{finding}: {reports[finding]}')
    check(reports['data-image'] == 2, 'the data: image did not show')
    check(reports['own-image'] == 64, 'the page\'s own image did not show')

    commands = [r['name'] for r in program.records('command')]
    startup = [c for c in commands if c in ('get_overview', 'get_background', 'get_account', 'preview')]
    check(startup == ['get_overview', 'get_background', 'get_account', 'preview'], f'start-up commands: {startup}')

    wait_for('the window shown', lambda: x11.visible_windows(WINDOW_TITLE))
    shot = context.output / 'page_policy.png'
    wait_for('a screenshot that is not blank', lambda: screenshot_colours(shot) >= 8, timeout=60)
    program.stop()


def case_real_page(context):
    program = Program(context, env={'BRONDAL_TEST_PAGE': 'real'})
    wait_for('the page\'s update check', lambda: any(r['name'] == 'check_for_update' for r in program.records('command')))
    commands = [r['name'] for r in program.records('command')]
    check(commands == ['get_overview', 'get_background', 'get_account', 'preview', 'check_for_update'],
          f'the page\'s start-up commands: {commands}')
    wait_for('the window shown', lambda: x11.visible_windows(WINDOW_TITLE))
    shot = context.output / 'real_page.png'
    wait_for('a screenshot that is not blank', lambda: screenshot_colours(shot) >= 8, timeout=60)
    program.stop()


def case_built_ins(context):
    notifications = Helper(context, 'fake_notifications.py')
    program = Program(context)
    program.wait_record('ready')
    reports = program.reports()
    check(reports['app|version'] == {'ok': '0.3.11'}, f'app|version: {reports["app|version"]}')
    check(reports['app|identifier'] == {'ok': 'com.brondal.uploader'}, 'app|identifier')
    check(reports['window|title'] == {'ok': WINDOW_TITLE}, 'window|title')
    check(reports['app|name'] == {'ok': 'Brondal Uploader'}, f'app|name: {reports["app|name"]}')
    check(reports['window|is_visible'] == {'ok': True}, f'window|is_visible: {reports["window|is_visible"]}')
    # Bytes from the page arrive as bytes, not as a JSON object of indices.
    check(reports['bytes'] == {'ok': [1, 2, 250]}, f'bytes: {reports["bytes"]}')
    for name, answer in reports['refused'].items():
        check(answer == {'error': ACL.format(name), 'type': 'string'}, f'{name}: {answer}')
    # Refused means nothing happened: the window stays, no notice, no autostart entry.
    check(reports['visible-after-refused-hide'] == {'ok': True}, 'a refused window|hide hid the window')
    check(notifications.records() == [], f'a refused notification was shown: {notifications.records()}')
    check(not (pathlib.Path(os.environ['XDG_CONFIG_HOME']) / 'autostart').exists(), 'a refused autostart|enable acted')
    bad_dialog = {'error': 'invalid args for command `dialog|open`', 'type': 'string'}
    check(reports['badly-typed-dialog'] == [bad_dialog] * 3, f'badly typed dialog|open: {reports["badly-typed-dialog"]}')
    check(reports['unknown-command'] == {'error': 'Command no_such_command not found', 'type': 'string'},
          f'unknown command: {reports["unknown-command"]}')
    check(reports['command-error'] == {'error': 'The site is busy. Try again in a minute.', 'type': 'string'},
          'a command error must reject with the bare text')

    page, program_listener = reports['listener-ids']
    tricky = {'text': '</script>"\'`${x}\\\u2028', 'list': [1, None, True]}
    check(reports['events'] == [{'event': 'page-event', 'id': page, 'payload': tricky},
                                {'event': 'auto-upload-queued', 'id': program_listener, 'payload': 42}],
          f'events: {reports["events"]}')
    program.stop()


# A spot of the real page's window where the painted page shows only its background.
BACKGROUND_SPOT = (740, 690)
ROOT_COLOUR = '000000'


def colours_until_painted(context, program, name):
    """The colours of the background spot from the moment the window appears there until the page has
    painted, and the colour that the painted page shows there."""
    wait_for('the window mapped', lambda: x11.pixel(*BACKGROUND_SPOT) != ROOT_COLOUR, timeout=60)
    samples = []
    started = lambda: any(r['name'] == 'check_for_update' for r in program.records('command'))
    while not started():
        samples += [x11.pixel(*BACKGROUND_SPOT) for _ in range(50)]
    shot = context.output / f'{name}.png'
    wait_for('the page painted', lambda: screenshot_colours(shot) >= 8, timeout=60)
    import gi
    gi.require_version('GdkPixbuf', '2.0')
    from gi.repository import GdkPixbuf
    image = GdkPixbuf.Pixbuf.new_from_file(str(shot))
    at = BACKGROUND_SPOT[1] * image.get_rowstride() + BACKGROUND_SPOT[0] * image.get_n_channels()
    return samples, bytes(image.get_pixels()[at:at + 3]).hex()


def case_background_before_paint(context):
    """No grey flash: from its first frame the window shows the page's background, at start and when it
    comes back from hiding."""
    program = Program(context, env={'BRONDAL_TEST_PAGE': 'real'})
    samples, painted = colours_until_painted(context, program, 'background_at_start')
    check(painted != ROOT_COLOUR, 'the window is not where the test looks')
    check(set(samples) <= {painted}, f'the window showed {sorted(set(samples) - {painted})} before the page '
          f'painted its {painted}')
    program.stop()

    hidden = Program(context, args=['--hidden'], env={'BRONDAL_TEST_PAGE': 'real'})
    wait_for('the page\'s start-up while hidden',
             lambda: any(r['name'] == 'check_for_update' for r in hidden.records('command')))
    check(x11.pixel(*BACKGROUND_SPOT) == ROOT_COLOUR, 'a window is still shown')
    code, stderr = Program(context, env={'BRONDAL_TEST_PAGE': 'real'}).wait_exit()
    check(code == 0, f'the second launch ended with {code}: {stderr}')
    wait_for('the window mapped', lambda: x11.pixel(*BACKGROUND_SPOT) != ROOT_COLOUR, timeout=60)
    samples = [x11.pixel(*BACKGROUND_SPOT) for _ in range(2000)]
    check(set(samples) <= {painted}, f'the window brought forward showed {sorted(set(samples) - {painted})} '
          f'before the page painted its {painted}')


def case_foreign_origin(context):
    program = Program(context, env={'BRONDAL_TEST_FOREIGN': '1'})

    def findings():
        for record in program.records('title'):
            if record['value'].startswith('{'):
                return json.loads(record['value'])
        return None
    results = wait_for('the foreign page\'s findings', findings)
    check(results.pop('internals') == 'undefined', 'the foreign page got the entry points')
    for name, answer in results.items():
        check(answer == {'error': ACL.format(name)}, f'{name} from another origin: {answer}')
    check(program.records('command') == [], f'a foreign call reached the dispatcher: {program.records("command")}')
    program.stop()


def case_second_instance(context):
    first = Program(context, args=['--hidden'])
    # A hidden page paints nothing, so its last command stands for ready.
    wait_for('the page\'s start-up', lambda: any(r['name'] == 'preview' for r in first.records('command')))
    check(x11.visible_windows(WINDOW_TITLE) == [], 'the window showed despite --hidden')
    second = Program(context, args=['--hidden'])
    code, stderr = second.wait_exit(timeout=60)
    check(code == 0, f'the second launch ended with {code}: {stderr}')
    check(second.records() == [], 'the second launch ran a setup step')
    first.wait_record('second-instance')
    wait_for('the running window brought forward', lambda: x11.visible_windows(WINDOW_TITLE))
    check(len(first.records('setup')) == 1, 'setup ran twice')
    first.stop()


def case_failing_configuration(context):
    program = Program(context, env={'BRONDAL_TEST_FAIL_CONFIG': '1'})
    code, stderr = program.wait_exit()
    check(code == 101, f'exit code {code}')
    check(stderr.count('\n') == 1 and stderr.endswith('\n'), f'standard error is not one line: {stderr!r}')
    check(program.records() == [], 'the program went on after the configuration failed')


def case_failing_setup(context):
    for setup, line in (('fail', "the test's setup failed"), ('fatal', "a broken invariant in the test's setup")):
        program = Program(context, env={'BRONDAL_TEST_SETUP': setup})
        code, stderr = program.wait_exit()
        check(code == 101, f'a setup that ends by "{setup}" exited with {code}')
        # The web view's helper processes, already started, may add their own complaint as they lose the
        # program; the program's own output is the one line.
        check(stderr.startswith(line + '\n'), f'standard error after "{setup}": {stderr!r}')


def case_close_without_tray(context):
    program = Program(context)
    program.wait_record('ready')
    window = wait_for('the window shown', lambda: x11.visible_windows(WINDOW_TITLE))[0]
    x11.request_close(window)
    code, stderr = program.wait_exit()
    check(code == 0, f'closing the window ended the program with {code}: {stderr}')
    check(len(program.records('close-requested')) == 1, 'the close request did not reach the program')


def case_web_process_crash(context):
    program = Program(context)
    program.wait_record('ready')
    crashed = wait_for('the web process', lambda: web_processes(program.process.pid))
    for pid in crashed:
        os.kill(pid, signal.SIGKILL)
    # The page runs its start-up again in a new web process and the program goes on.
    wait_for('the page loaded again', lambda: len(program.records('ready')) == 2)
    # Until the program has collected it, the killed process is still listed below it.
    wait_for('the killed web process gone', lambda: not set(crashed) & set(web_processes(program.process.pid)))
    check(program.process.poll() is None, 'the program ended with its web process')
    program.stop()


def dbus_session():
    import dbus
    return dbus, dbus.SessionBus()


def menu_items(dbus, menu):
    _, layout = menu.GetLayout(0, -1, dbus.Array([], signature='s'), dbus_interface='com.canonical.dbusmenu',
                               timeout=20)
    items = []
    for child in layout[2]:
        item_id, properties, _ = child
        items.append({'id': int(item_id), **{str(k): (int(v) if isinstance(v, dbus.Int32) else str(v))
                                              for k, v in properties.items()}})
    return items


def click(dbus, menu, items, label):
    """Picks the item as a tray host does; the program answers the host before the pick acts, also when
    the pick ends the program ("Message recipient disconnected" otherwise)."""
    item = next(i for i in items if i.get('label') == label)
    menu.Event(item['id'], 'clicked', dbus.String('', variant_level=1), dbus.UInt32(0),
               dbus_interface='com.canonical.dbusmenu', timeout=20)


def case_tray_menu(context):
    watcher = Helper(context, 'fake_status_notifier_watcher.py')
    program = Program(context, env={'BRONDAL_TEST_TRAY': '1'})
    check(program.wait_record('tray')['exists'] is True, 'no tray with a tray host present')
    registration = wait_for('the item registered with the watcher', watcher.records)[0]
    dbus, bus = dbus_session()
    item = bus.get_object(registration['sender'], registration['service'])
    properties = lambda name: item.Get('org.kde.StatusNotifierItem', name, dbus_interface=dbus.PROPERTIES_IFACE,
                                       timeout=20)
    wait_for('the tooltip as the title', lambda: properties('Title') == 'Brondal Uploader: last upload just now')
    # The host finds the image by its name in the item's own folder: the program's icon file as it is.
    image = pathlib.Path(properties('IconThemePath')) / f'{properties("IconName")}.png'
    check(image.read_bytes() == ICON.read_bytes(), f'the tray host finds another image at {image}')
    menu = bus.get_object(registration['sender'], properties('Menu'))
    items = menu_items(dbus, menu)
    labels = [i.get('label', i.get('type')) for i in items]
    check(labels == ['Open uploader', 'Upload automatically', 'separator', 'Quit'], f'menu: {labels}')
    auto = next(i for i in items if i.get('label') == 'Upload automatically')
    check(auto.get('toggle-type') == 'checkmark' and auto.get('toggle-state') == 1, f'check item: {auto}')
    check(program.records('tray-menu') == [], 'setting the check mark was reported as a pick')

    click(dbus, menu, items, 'Upload automatically')
    picked = program.wait_record('tray-menu')
    check(picked == {'kind': 'tray-menu', 'id': 'auto-upload', 'checked': False}, f'pick: {picked}')
    click(dbus, menu, items, 'Quit')
    code, stderr = program.wait_exit()
    check(code == 0, f'Quit ended the program with {code}: {stderr}')


def case_activation(context):
    """A launcher that starts the program by its id over D-Bus (gapplication launch, DBusActivatable)."""
    program = Program(context, args=['--hidden'])
    wait_for('the page\'s start-up', lambda: any(r['name'] == 'preview' for r in program.records('command')))
    dbus, bus = dbus_session()
    application = bus.get_object('com.brondal.uploader', '/com/brondal/uploader', introspect=False)
    application.Activate(dbus.Dictionary({}, signature='sv'), dbus_interface='org.freedesktop.Application',
                         timeout=20)
    window = wait_for('the hidden window brought forward', lambda: x11.visible_windows(WINDOW_TITLE))[0]
    check(len(program.records('setup')) == 1, 'the activation ran the setup step again')
    x11.request_close(window)
    code, stderr = program.wait_exit()
    check(code == 0 and stderr == '', f'after an activation: exit {code}, standard error {stderr!r}')


def case_no_session_bus(context):
    """Without a reachable session bus the program is still one instance, with or without a runtime folder."""
    unreachable = {'DBUS_SESSION_BUS_ADDRESS': f'unix:path={context.work}/no-bus'}
    for runtime in (os.environ['XDG_RUNTIME_DIR'], None):
        env = dict(unreachable, XDG_RUNTIME_DIR=runtime or '')
        hide = ['XDG_RUNTIME_DIR'] if runtime is None else []
        first = Program(context, env=env, unset=hide)
        first.wait_record('ready')
        second = Program(context, env=env, unset=hide)
        code, stderr = second.wait_exit()
        check(code == 0, f'the second launch without a bus ended with {code}: {stderr}')
        check(second.records() == [], f'the second launch without a bus ran as a second instance (runtime {runtime})')
        check(first.process.poll() is None, 'the first instance ended')
        first.stop()
        # The first one's end frees the program for the next start.
        third = Program(context, env=env, unset=hide)
        third.wait_record('ready')
        third.stop()


HOLD_LOCK = """
import fcntl, signal, sys
lock = open(sys.argv[1], 'a')
fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
print('ready', flush=True)
signal.pause()
"""


def hold_lock(context, path, by_another_user):
    """A process that makes the lock file at `path` when it is missing and holds its lock until the case
    ends; as root, one of the user "nobody"."""
    command = ['/usr/bin/python3', '-c', HOLD_LOCK, str(path)]
    if by_another_user and os.geteuid() == 0:
        command = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups', *command]
    context.helpers.start_service(f'lock-holder-{len(context.helpers.started)}', command)


def shared_runtime_folder(context):
    """A runtime folder that anyone may write, where another user got the lock file first and holds it."""
    context.work.chmod(0o711)  # for the other user to reach the folder
    shared = context.work / 'shared-runtime'
    shared.mkdir()
    shared.chmod(0o1777)
    hold_lock(context, shared / 'com.brondal.uploader.lock', by_another_user=True)
    return shared


def case_foreign_lock_without_bus(context):
    """Another user's lock in a runtime folder that anyone may write keeps the program from nothing; the
    program is still one instance."""
    env = {'DBUS_SESSION_BUS_ADDRESS': f'unix:path={context.work}/no-bus',
           'XDG_RUNTIME_DIR': str(shared_runtime_folder(context))}
    first = Program(context, env=env)
    first.wait_record('ready')
    wait_for('the window shown', lambda: x11.visible_windows(WINDOW_TITLE))
    second = Program(context, env=env)
    code, stderr = second.wait_exit()
    check(code == 0, f'the second launch without a bus ended with {code}: {stderr}')
    check(second.records() == [], 'the second launch without a bus ran as a second instance')
    first.stop()


def case_foreign_lock_with_bus(context):
    """With the session bus the program's name on it makes it the first instance: neither another user's
    lock nor one that a stuck process holds in the program's own folder ends it."""
    own = pathlib.Path(os.environ['XDG_CACHE_HOME']) / 'com.brondal.uploader'
    own.mkdir(mode=0o700, parents=True)
    hold_lock(context, own / 'com.brondal.uploader.lock', by_another_user=False)
    program = Program(context, env={'XDG_RUNTIME_DIR': str(shared_runtime_folder(context))})
    program.wait_record('ready')
    wait_for('the window shown', lambda: x11.visible_windows(WINDOW_TITLE))
    second = Program(context, args=['--hidden'])
    code, stderr = second.wait_exit()
    check(code == 0, f'the second launch ended with {code}: {stderr}')
    program.wait_record('second-instance')
    program.stop()


def case_no_tray_host(context):
    program = Program(context, env={'BRONDAL_TEST_TRAY': '1'})
    check(program.wait_record('tray')['exists'] is False, 'a tray without a tray host')
    program.wait_record('ready')
    stderr = program.stop()
    check('no tray icon' not in stderr, f'a message without a tray host: {stderr}')


def case_notification(context):
    notifications = Helper(context, 'fake_notifications.py')
    title, body = 'Brondal Uploader is still running', "It's in the tray, uploading when the game saves."
    program = Program(context, env={'BRONDAL_TEST_NOTIFY_TITLE': title, 'BRONDAL_TEST_NOTIFY_BODY': body})
    check(program.wait_record('notify')['error'] is None, 'the notification failed')
    program.wait_record('ready')
    records = notifications.records()
    check(len(records) == 1, f'notifications: {records}')
    check(records[0]['summary'] == title and records[0]['body'] == body, f'notification: {records[0]}')
    check(records[0]['app_name'] == 'Brondal Uploader', f'app name: {records[0]["app_name"]}')
    program.stop()


def case_autostart(context):
    program = Program(context, env={'BRONDAL_TEST_AUTOSTART': '1'})
    record = program.wait_record('autostart')
    check(record == {'kind': 'autostart', 'error': None, 'enabled': True}, f'autostart: {record}')
    entry = pathlib.Path(os.environ['XDG_CONFIG_HOME']) / 'autostart' / 'com.brondal.uploader.desktop'
    text = entry.read_text()
    executable = os.path.realpath(context.program)
    check(f'\nExec="{executable}" --hidden\n' in text, f'entry: {text}')
    check(text.startswith('[Desktop Entry]\nType=Application\n'), f'entry: {text}')
    check(list(entry.parent.iterdir()) == [entry], 'the entry was not written atomically')
    program.stop()


# The program itself, with the shell's real logic: what a user sees of start-up, a second launch, closing
# and the tray.

def write_settings(settings):
    folder = pathlib.Path(os.environ['XDG_CONFIG_HOME']) / 'com.brondal.uploader'
    folder.mkdir(parents=True, exist_ok=True)
    (folder / 'settings.json').write_text(json.dumps(settings))


def read_settings():
    path = pathlib.Path(os.environ['XDG_CONFIG_HOME']) / 'com.brondal.uploader' / 'settings.json'
    return json.loads(path.read_text()) if path.exists() else {}


GL_DRIVERS = ('_dri.so', 'libEGL_mesa', 'libGLX_mesa', 'libLLVM')
GL_OVERRIDES = ('GDK_GL', '__EGL_VENDOR_LIBRARY_FILENAMES')


def mapped_gl_drivers(pid):
    with open(f'/proc/{pid}/maps') as maps:
        return sorted({line.split()[-1] for line in maps if any(driver in line for driver in GL_DRIVERS)})


def gl_environment(pid):
    with open(f'/proc/{pid}/environ', 'rb') as environ:
        words = [word.decode(errors='replace') for word in environ.read().split(b'\0') if word]
    return sorted(word for word in words if word.split('=', 1)[0] in GL_OVERRIDES)


def case_program_shows_its_page(context):
    # A value of the user's own (GDK ignores a word it does not know) goes on to the processes started.
    program = Program(context, env={'GDK_GL': 'users-own'}, unset=('__EGL_VENDOR_LIBRARY_FILENAMES',))
    wait_for('the window shown', lambda: x11.visible_windows(WINDOW_TITLE))
    shot = context.output / 'program.png'
    # The page's dark theme over most of the window: painted, not blank.
    wait_for('the page painted', lambda: screenshot_colours(shot) >= 8, timeout=60)
    # The page is painted with the processor: no GL driver in the program's own process.
    check(mapped_gl_drivers(program.process.pid) == [],
          f'the program loaded GL drivers: {mapped_gl_drivers(program.process.pid)}')
    web = web_processes(program.process.pid)
    check(len(web) == 1, f'web processes: {web}')
    check(gl_environment(web[0]) == ['GDK_GL=users-own'],
          f'the web process was started with {gl_environment(web[0])}')
    window = x11.visible_windows(WINDOW_TITLE)[0]
    x11.request_close(window)
    code, stderr = program.wait_exit()
    check(code == 0, f'closing the window without a tray ended the program with {code}: {stderr}')


def case_program_second_instance(context):
    watcher = Helper(context, 'fake_status_notifier_watcher.py')
    write_settings({'autoUpload': True})
    first = Program(context, args=['--hidden'])
    wait_for('the tray item', watcher.records)
    check(x11.visible_windows(WINDOW_TITLE) == [], 'a start at login with automatic upload showed the window')
    second = Program(context, args=['--hidden'])
    code, stderr = second.wait_exit(timeout=60)
    check(code == 0, f'the second launch ended with {code}: {stderr}')
    check(len(watcher.records()) == 1, 'the second launch made a tray icon')
    wait_for('the running window brought forward', lambda: x11.visible_windows(WINDOW_TITLE))
    first.stop()


def case_program_tray(context):
    watcher = Helper(context, 'fake_status_notifier_watcher.py')
    program = Program(context)
    registration = wait_for('the tray item', watcher.records)[0]
    dbus, bus = dbus_session()
    item = bus.get_object(registration['sender'], registration['service'])
    properties = lambda name: item.Get('org.kde.StatusNotifierItem', name, dbus_interface=dbus.PROPERTIES_IFACE,
                                       timeout=20)
    check(properties('Title') == 'Brondal Uploader', f'tooltip: {properties("Title")}')
    menu = bus.get_object(registration['sender'], properties('Menu'))
    items = menu_items(dbus, menu)
    auto = next(i for i in items if i.get('label') == 'Upload automatically')
    check(auto.get('toggle-state') == 0, 'automatic upload starts checked with the default settings')
    click(dbus, menu, items, 'Upload automatically')
    wait_for('automatic upload stored', lambda: read_settings().get('autoUpload') is True)
    click(dbus, menu, items, 'Quit')
    code, stderr = program.wait_exit()
    check(code == 0, f'Quit ended the program with {code}: {stderr}')


TRAY_HOST_WAIT = 5  # seconds: how long a start at login waits for a tray host


def answered_by(dbus, bus, registration):
    """A call that the program answers only after it has taken in what the bus told it before."""
    item = bus.get_object(registration['sender'], registration['service'], introspect=False)
    item.Get('org.kde.StatusNotifierItem', 'Title', dbus_interface=dbus.PROPERTIES_IFACE, timeout=20)


def icon_made(dbus, bus):
    """Whether the program has made its tray icon, which it exports on the bus with or without a host."""
    try:
        item = bus.get_object('com.brondal.uploader', '/org/ayatana/NotificationItem/brondal_uploader',
                              introspect=False)
        item.Get('org.kde.StatusNotifierItem', 'Title', dbus_interface=dbus.PROPERTIES_IFACE, timeout=5)
        return True
    except dbus.DBusException:
        return False


def case_program_tray_host_arrives(context):
    """The panel comes up after the program: from then on the icon is there and closing hides the window."""
    write_settings({'autoUpload': True})
    program = Program(context)
    window = wait_for('the window shown', lambda: x11.visible_windows(WINDOW_TITLE))[0]
    watcher = Helper(context, 'fake_status_notifier_watcher.py')
    registration = wait_for('the icon registered with the host that came later', watcher.records)[0]
    dbus, bus = dbus_session()
    answered_by(dbus, bus, registration)
    x11.request_close(window)
    wait_for('the window hidden to the tray', lambda: not x11.visible_windows(WINDOW_TITLE))
    check(program.process.poll() is None, 'closing ended the program although a tray host shows its icon')


def case_program_tray_host_leaves(context):
    """The panel goes away: closing the window then ends the program, as without a tray."""
    watcher = Helper(context, 'fake_status_notifier_watcher.py')
    write_settings({'autoUpload': True})
    program = Program(context)
    registration = wait_for('the icon registered', watcher.records)[0]
    window = wait_for('the window shown', lambda: x11.visible_windows(WINDOW_TITLE))[0]
    watcher.stop()
    dbus, bus = dbus_session()
    wait_for('the tray host gone', lambda: not bus.name_has_owner('org.kde.StatusNotifierWatcher'))
    answered_by(dbus, bus, registration)
    x11.request_close(window)
    code, stderr = program.wait_exit()
    check(code == 0, f'closing the window after the tray host left ended the program with {code}: {stderr}')


def case_program_hidden_start_waits_for_the_tray(context):
    """A start at login with automatic upload on gives a slow panel a moment before it shows the window."""
    write_settings({'autoUpload': True})
    lonely = Program(context, args=['--hidden'])
    window = wait_for('the window shown when no tray host came', lambda: x11.visible_windows(WINDOW_TITLE),
                      timeout=TRAY_HOST_WAIT + 30)[0]
    x11.request_close(window)
    code, stderr = lonely.wait_exit()
    check(code == 0, f'closing the window without a tray host ended the program with {code}: {stderr}')

    # The panel comes up a moment after the program has made its icon: a moment however busy the machine,
    # as the panel's process is running by then.
    watcher = Helper(context, 'fake_status_notifier_watcher.py', later=True)
    started = time.monotonic()
    program = Program(context, args=['--hidden'])
    dbus, bus = dbus_session()
    wait_for('the icon made', lambda: icon_made(dbus, bus))
    watcher.appear()
    wait_for('the icon registered with the host that came later', watcher.records)
    while time.monotonic() < started + TRAY_HOST_WAIT + 3:
        check(not x11.visible_windows(WINDOW_TITLE), 'the window showed although a tray host came in time')
        time.sleep(0.1)
    check(program.process.poll() is None, 'the program ended')


CASES = {name[5:]: function for name, function in globals().items() if name.startswith('case_')}


def run_inside(arguments):
    context = Context(arguments.program, arguments.output)
    try:
        CASES[arguments.case](context)
    except AssertionError as failure:
        # What the programs wrote and how they ended tell a crash from a slow display.
        ends = []
        for number, program in enumerate(context.programs):
            stderr = program.stop()
            ends.append(f'program {number} ended with {program.process.returncode} (-15: stopped here), '
                        f'standard error:\n{stderr}')
        raise Failure('\n'.join([str(failure), *ends])) from None
    finally:
        for program in context.programs:
            program.stop()
        context.helpers.stop_all()
    print(f'{arguments.case}: passed')


def isolated_environment():
    """A fresh home and no display or bus of the caller's, for a run under Xvfb and dbus-run-session, so
    that it touches nothing of the user's and leaves nothing behind."""
    home = tempfile.mkdtemp(prefix='desktop-home-')
    env = dict(os.environ, BRONDAL_DESKTOP_TEST_INSIDE='1', HOME=home, XDG_CONFIG_HOME=f'{home}/.config',
               XDG_DATA_HOME=f'{home}/.local/share', XDG_CACHE_HOME=f'{home}/.cache',
               XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix='desktop-runtime-'))
    env.pop('DBUS_SESSION_BUS_ADDRESS', None)
    env.pop('DISPLAY', None)
    return env


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('case', choices=sorted(CASES))
    parser.add_argument('--program', required=True)
    parser.add_argument('--output', default=tempfile.gettempdir())
    arguments = parser.parse_args()
    if os.environ.get('BRONDAL_DESKTOP_TEST_INSIDE') == '1':
        try:
            run_inside(arguments)
        except AssertionError as failure:
            print(f'{arguments.case}: FAILED: {failure}', file=sys.stderr)
            return 1
        return 0
    return run_in_own_session(pathlib.Path(__file__).resolve(), sys.argv[1:])


def run_in_own_session(script, arguments):
    """Runs the Python script inside an X server and a session bus of its own, in an isolated environment."""
    env = isolated_environment()
    server, env['DISPLAY'] = x11.start_server(
        lambda argv, pass_fds: subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                                pass_fds=pass_fds), '1280x1024x24')
    try:
        command = ['dbus-run-session', '--', '/usr/bin/python3', str(script), *arguments]
        return subprocess.run(command, env=env, stdin=subprocess.DEVNULL).returncode
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(env['HOME'], ignore_errors=True)
        shutil.rmtree(env['XDG_RUNTIME_DIR'], ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
