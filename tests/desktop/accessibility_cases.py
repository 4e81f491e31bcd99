"""What a screen reader is given of the real page in the program's WebKitGTK view, read over AT-SPI as
Orca reads it: Advanced as a button that tells whether it is open, the tray hint as the description of
its box, and the focus on the control that had it when the window comes back from the tray."""
import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

from harness import Program, check, wait_for, WINDOW_TITLE  # noqa: E402
import x11  # noqa: E402

TRAY_HINT = ('Closing this window keeps the uploader running in the tray, so it carries on uploading. '
             'Right-click its icon to quit.')


def accessibles(root):
    """Every accessible below `root`; parts that go away while being read are passed over."""
    stack = [root]
    while stack:
        node = stack.pop()
        yield node
        try:
            stack.extend(node.get_child_at_index(i) for i in range(node.get_child_count()))
        except GLib.Error:
            continue


def find(pid, role, name):
    """The accessible of the program `pid` with this role whose name starts with `name`, or None."""
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        try:
            if application is None or application.get_process_id() != pid:
                continue
            for node in accessibles(application):
                if node.get_role_name() == role and (node.get_name() or '').startswith(name):
                    return node
        except GLib.Error:
            continue
    return None


def states(node):
    found = node.get_state_set()
    return {name for name in ('expandable', 'expanded', 'focused')
            if found.contains(getattr(Atspi.StateType, name.upper()))}


def case_page_accessibility(context):
    program = Program(context, env={'BRONDAL_TEST_PAGE': 'real', 'BRONDAL_TEST_CLOSE_TO_TRAY': '1'},
                      unset=('NO_AT_BRIDGE',))
    pid = program.process.pid
    wait_for('the page\'s start-up', lambda: any(r['name'] == 'check_for_update' for r in program.records('command')))
    window = wait_for('the window shown', lambda: x11.visible_windows(WINDOW_TITLE))[0]

    advanced = wait_for('the Advanced button', lambda: find(pid, 'push button', 'Advanced'))
    check(states(advanced) == {'expandable'}, f'Advanced while closed: {states(advanced)}')
    box = wait_for('the automatic upload box', lambda: find(pid, 'check box', 'Upload automatically'))
    check(box.get_description() == TRAY_HINT, f'the box\'s description: {box.get_description()!r}')

    advanced.do_action(0)
    wait_for('Advanced open and focused', lambda: states(advanced) == {'expandable', 'expanded', 'focused'})

    x11.request_close(window)
    wait_for('the window hidden to the tray', lambda: not x11.visible_windows(WINDOW_TITLE))
    code, stderr = Program(context, env={'BRONDAL_TEST_PAGE': 'real'}).wait_exit()
    check(code == 0, f'the second launch ended with {code}: {stderr}')
    wait_for('the window brought back', lambda: x11.visible_windows(WINDOW_TITLE))
    def focus_back():
        node = find(pid, 'push button', 'Advanced')
        return node is not None and 'focused' in states(node)
    wait_for('the focus back on Advanced', focus_back)
    program.stop()
