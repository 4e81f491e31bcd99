"""The page in the shell: its content policy, the bridge's built-in commands and their refusals, another
origin, the real page's start-up, its background before it paints, and a crash of its web process."""
import base64
import hashlib
import json
import os
import pathlib
import signal

from harness import Helper, Program, check, screenshot_colours, wait_for, web_processes, WINDOW_TITLE, HERE
import x11

PAGES = HERE / 'pages'
CONFIGURED_POLICY = "default-src 'self'; connect-src 'none'; img-src 'self' data:; style-src 'self'"
ACL = 'Command {} not allowed by ACL'


def expected_policy():
    digest = base64.b64encode(hashlib.sha256((PAGES / 'assets/test.js').read_bytes()).digest()).decode()
    return f"{CONFIGURED_POLICY}; script-src 'sha256-{digest}'"


def case_page_policy(context):
    program = Program(context)
    program.wait_record('ready')
    reports = program.reports()
    check(reports.get('page-failure') is None, f'the page failed: {reports.get("page-failure")}')
    check(reports['internals'] == {'writable': False, 'configurable': False, 'frozen': True,
                                   'keys': ['invoke', 'announce', 'transformCallback']}, f'internals: {reports["internals"]}')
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
    bad_announce = {'error': 'invalid args for command `window|announce`', 'type': 'string'}
    check(reports['badly-typed-announce'] == [bad_announce] * 2,
          f'window|announce without a text: {reports["badly-typed-announce"]}')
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
