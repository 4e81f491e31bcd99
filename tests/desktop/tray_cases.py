"""The tray and closing the window: the tray item and its menu as a tray host sees them, no tray host, and
closing without a tray."""
import pathlib

from harness import Helper, Program, check, tray_item, wait_for, WINDOW_TITLE, HERE
import x11

ICON = HERE.parent.parent / 'app/gtk/icons/32.png'


def case_close_without_tray(context):
    program = Program(context)
    program.wait_record('ready')
    window = wait_for('the window shown', lambda: x11.visible_windows(WINDOW_TITLE))[0]
    x11.request_close(window)
    code, stderr = program.wait_exit()
    check(code == 0, f'closing the window ended the program with {code}: {stderr}')
    check(len(program.records('close-requested')) == 1, 'the close request did not reach the program')


def case_tray_menu(context):
    watcher = Helper(context, 'fake_status_notifier_watcher.py')
    program = Program(context, env={'BRONDAL_TEST_TRAY': '1'})
    check(program.wait_record('tray')['exists'] is True, 'no tray with a tray host present')
    registration = wait_for('the item registered with the watcher', watcher.records)[0]
    item = tray_item(registration)
    wait_for('the tooltip as the title', lambda: item.title() == 'Brondal Uploader: last upload just now')
    # The host finds the image by its name in the item's own folder: the program's icon file as it is.
    image = pathlib.Path(item.property('IconThemePath')) / f'{item.property("IconName")}.png'
    check(image.read_bytes() == ICON.read_bytes(), f'the tray host finds another image at {image}')
    items = item.menu()
    labels = [i.get('label', i.get('type')) for i in items]
    check(labels == ['Open uploader', 'Upload automatically', 'separator', 'Quit'], f'menu: {labels}')
    auto = next(i for i in items if i.get('label') == 'Upload automatically')
    check(auto.get('toggle-type') == 'checkmark' and auto.get('toggle-state') == 1, f'check item: {auto}')
    check(program.records('tray-menu') == [], 'setting the check mark was reported as a pick')

    item.click('Upload automatically')
    picked = program.wait_record('tray-menu')
    check(picked == {'kind': 'tray-menu', 'id': 'auto-upload', 'checked': False}, f'pick: {picked}')
    item.click('Quit')
    code, stderr = program.wait_exit()
    check(code == 0, f'Quit ended the program with {code}: {stderr}')


def case_no_tray_host(context):
    program = Program(context, env={'BRONDAL_TEST_TRAY': '1'})
    check(program.wait_record('tray')['exists'] is False, 'a tray without a tray host')
    program.wait_record('ready')
    stderr = program.stop()
    check('no tray icon' not in stderr, f'a message without a tray host: {stderr}')
