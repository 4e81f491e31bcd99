"""The program itself, with the shell's real logic: what a user sees of start-up, a second launch, closing
and the tray."""
import json
import os
import pathlib
import time

import dbus

from harness import Helper, Program, check, screenshot_colours, tray_item, wait_for, web_processes, WINDOW_TITLE
import tray
import x11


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
    item = tray_item(registration)
    check(item.title() == 'Brondal Uploader', f'tooltip: {item.title()}')
    auto = next(i for i in item.menu() if i.get('label') == 'Upload automatically')
    check(auto.get('toggle-state') == 0, 'automatic upload starts checked with the default settings')
    item.click('Upload automatically')
    wait_for('automatic upload stored', lambda: read_settings().get('autoUpload') is True)
    item.click('Quit')
    code, stderr = program.wait_exit()
    check(code == 0, f'Quit ended the program with {code}: {stderr}')


TRAY_HOST_WAIT = 5  # seconds: how long a start at login waits for a tray host


# Where the program exports its tray icon on the bus, with or without a tray host.
OWN_TRAY_ITEM = 'com.brondal.uploader/org/ayatana/NotificationItem/brondal_uploader'


def answered_by(item):
    """A call that the program answers only after it has taken in what the bus told it before."""
    item.title()


def case_program_tray_host_arrives(context):
    """The panel comes up after the program: from then on the icon is there and closing hides the window."""
    write_settings({'autoUpload': True})
    program = Program(context)
    window = wait_for('the window shown', lambda: x11.visible_windows(WINDOW_TITLE))[0]
    watcher = Helper(context, 'fake_status_notifier_watcher.py')
    registration = wait_for('the icon registered with the host that came later', watcher.records)[0]
    answered_by(tray_item(registration))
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
    bus = dbus.SessionBus()
    wait_for('the tray host gone', lambda: not bus.name_has_owner('org.kde.StatusNotifierWatcher'))
    answered_by(tray_item(registration))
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
    wait_for('the icon made', tray.TrayItem(dbus.SessionBus(), OWN_TRAY_ITEM).alive)
    watcher.appear()
    wait_for('the icon registered with the host that came later', watcher.records)
    while time.monotonic() < started + TRAY_HOST_WAIT + 3:
        check(not x11.visible_windows(WINDOW_TITLE), 'the window showed although a tray host came in time')
        time.sleep(0.1)
    check(program.process.poll() is None, 'the program ended')
