"""Where a screen reader's focus goes in the program's window, read over AT-SPI as Orca reads it: when the
window comes back from the tray or from the folder dialog, the focus event names the page's control that
has the focus, and nothing is read out of what the window said before or of what the page showed while
the window was hidden; Tab and Shift+Tab go round the page's controls, with no stop outside them."""
import json
import subprocess

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

from accessibility_cases import find, states  # noqa: E402
from harness import Helper, Program, check, tray_item, wait_for, WINDOW_TITLE  # noqa: E402
import x11  # noqa: E402

APP = 'desktop_test_program'
QUEUED = {'event': 'auto-upload-queued', 'payload': 150}
FAILED = {'event': 'auto-upload', 'payload': {'paths': [], 'result': None, 'error': 'timed out'}}
# The window's controls once the page has started, signed out and with no game folder, in Tab order.
CONTROLS = ['Sign in with Battle.net', 'Refresh', 'Add WoW folder…', 'Upload automatically', 'Start with your computer',
            'Advanced']
# Tab and Shift+Tab as a reader is told of them.
TAB_KEYS = ('Tab', 'ISO_Left_Tab')


class Reader:
    """What the accessibility bus tells a reader: notifications shown and objects focused, in order, and
    with `keys` the key presses that it echoes."""

    def __init__(self, context, keys=False):
        self.recorder = Helper(context, 'atspi_recorder.py', options=['--focus', *(['--keys'] if keys else [])])

    def heard(self):
        return self.recorder.records()

    def next_focus(self, what, since):
        """The records from `since` on, once one of them is a focus."""
        def with_focus():
            heard = self.heard()[since:]
            return heard if any('focus' in r for r in heard) else None
        return wait_for(what, with_focus, timeout=30)


def is_focus_on(record, name):
    """Whether `record` is the focus of the page's control whose name starts with `name`."""
    return (record.get('focus') is not None and record.get('in_page') is True and record.get('app') == APP
            and (record.get('name') or '').startswith(name))


def check_heard(records, names, what):
    """`records` are exactly one focus on each of the page's controls `names`, in this order."""
    right = len(records) == len(names) and all(is_focus_on(r, name) for r, name in zip(records, names))
    check(right, f'{what}: heard {json.dumps(records, indent=1)}')


def press(keys):
    subprocess.run(['xdotool', 'key', keys], check=True)


def start(context, env=None):
    program = Program(context, unset=('NO_AT_BRIDGE',), env={'BRONDAL_TEST_PAGE': 'real', **(env or {})})
    wait_for('the page\'s start-up', lambda: any(r['name'] == 'check_for_update' for r in program.records('command')))
    wait_for('the window shown', lambda: x11.visible_windows(WINDOW_TITLE))
    return program


def case_focus_back_from_tray(context):
    reader = Reader(context)
    watcher = Helper(context, 'fake_status_notifier_watcher.py')
    program = start(context, env={
        'BRONDAL_TEST_CLOSE_TO_TRAY': '1', 'BRONDAL_TEST_TRAY': '1', 'BRONDAL_TEST_EVENTS': json.dumps([QUEUED]),
        'BRONDAL_TEST_HIDDEN_EVENTS': json.dumps([FAILED])})
    pid = program.process.pid
    item = tray_item(wait_for('the tray item', watcher.records)[0])
    wait_for('the message heard', lambda: any(r.get('role') == 'notification' for r in reader.heard()))
    advanced = wait_for('the Advanced button', lambda: find(pid, 'push button', 'Advanced'))
    advanced.do_action(0)
    wait_for('Advanced open and focused', lambda: 'focused' in states(advanced))

    # The page shows the outcome that comes while the window is hidden, then loads the overview again: by
    # then it has handed the text over.
    overviews = program.records('command').count({'kind': 'command', 'name': 'get_overview'})
    x11.request_close(wait_for('the window', lambda: x11.visible_windows(WINDOW_TITLE))[0])
    wait_for('the window hidden to the tray', lambda: not x11.visible_windows(WINDOW_TITLE))
    wait_for('the outcome shown while hidden',
             lambda: program.records('command').count({'kind': 'command', 'name': 'get_overview'}) > overviews)
    since = len(reader.heard())
    item.click('Open uploader')
    back = reader.next_focus('the focus announced on reopening', since)
    # The next Tab goes on from there; up to its focus, nothing else was heard.
    press('Tab')
    reader.next_focus('the focus after Tab', len(back) + since)
    check_heard(reader.heard()[since:], ['Advanced', 'Site address'], 'reopening from the tray, then Tab')


def start_window_manager(context):
    """A window manager, which gives the focus to a window shown and back to a dialog's window when the
    dialog closes."""
    context.helpers.start('openbox', ['openbox', '--sm-disable'])
    wait_for('the window manager', lambda: subprocess.run(
        ['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], capture_output=True,
        text=True).stdout.strip().endswith(tuple('0123456789abcdef')))


def case_focus_back_after_folder_dialog(context):
    reader = Reader(context)
    start_window_manager(context)
    program = start(context)
    pid = program.process.pid
    add = wait_for('the Add WoW folder button', lambda: find(pid, 'push button', 'Add WoW folder'))
    Atspi.Component.grab_focus(add)
    reader.next_focus('the button focused', 0)
    since = len(reader.heard())
    add.do_action(0)
    wait_for('the focus in the folder dialog',
             lambda: any(r.get('focus') and not r['in_page'] for r in reader.heard()[since:]))
    cancel = wait_for('the folder dialog\'s Cancel', lambda: find(pid, 'push button', 'Cancel'))
    since = len(reader.heard())
    cancel.do_action(0)
    back = reader.next_focus('the focus announced after the dialog', since)
    press('shift+Tab')
    reader.next_focus('the focus after Shift+Tab', len(back) + since)
    check_heard(reader.heard()[since:], ['Add WoW folder', 'Refresh'], 'closing the folder dialog, then Shift+Tab')


def case_tab_cycle_stays_in_page(context):
    reader = Reader(context, keys=True)
    start(context)

    def heard_since(since):
        heard = reader.heard()[since:]
        return [r for r in heard if 'key' not in r], [r for r in heard if r.get('key') in TAB_KEYS]

    # Twice round each way, from the document with nothing focused: past the last control and before the
    # first, Tab and Shift+Tab go on at the other end; a reader is told of each key once, there as between
    # two controls, or it echoes the key twice.
    backward = CONTROLS[::-1]
    for keys, order in (('Tab', CONTROLS), ('shift+Tab', backward[1:] + backward[:1])):
        since = len(reader.heard())
        for number in range(2 * len(CONTROLS)):
            press(keys)
            wait_for(f'the focus and the key after {keys} number {number + 1}',
                     lambda: all(len(records) > number for records in heard_since(since)), timeout=30)
        focused, tabs = heard_since(since)
        check_heard(focused, order * 2, f'{keys} round the page')
        check(len(tabs) == 2 * len(CONTROLS), f'{keys} round the page: a reader was told of {len(tabs)} keys '
              f'for {2 * len(CONTROLS)} pressed')
