"""Start-up and the single instance: a configuration or setup that fails, a second launch and an activation
over D-Bus, no session bus, and lock files that another user or a stuck process holds."""
import os
import pathlib
import shutil

import dbus

from harness import Program, check, wait_for, WINDOW_TITLE
import x11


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


def case_activation(context):
    """A launcher that starts the program by its id over D-Bus (gapplication launch, DBusActivatable)."""
    program = Program(context, args=['--hidden'])
    wait_for('the page\'s start-up', lambda: any(r['name'] == 'preview' for r in program.records('command')))
    application = dbus.SessionBus().get_object('com.brondal.uploader', '/com/brondal/uploader', introspect=False)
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


def case_foreign_runtime_folder(context):
    """A runtime folder that is another account's alone: the program and its web view run with a folder of
    the program's own in its place, and stay one instance."""
    context.work.chmod(0o711)
    foreign = context.work / 'foreign-runtime'
    foreign.mkdir(mode=0o700)
    os.chown(foreign, 65534, 65534)
    env = {'XDG_RUNTIME_DIR': str(foreign)}
    program = Program(context, env=env)
    window = wait_for('the window shown', lambda: x11.visible_windows(WINDOW_TITLE))[0]
    # The page runs only while its web process does.
    wait_for('the page\'s start-up', lambda: any(r['name'] == 'preview' for r in program.records('command')))
    second = Program(context, args=['--hidden'], env=env)
    code, stderr = second.wait_exit()
    check(code == 0, f'the second launch ended with {code}: {stderr}')
    program.wait_record('second-instance')
    check(list(foreign.iterdir()) == [], f'the program wrote into the other account\'s folder: {list(foreign.iterdir())}')
    own = pathlib.Path(os.environ['XDG_CACHE_HOME']) / 'com.brondal.uploader' / 'runtime'
    check(own.is_dir() and own.stat().st_mode & 0o777 == 0o700, f'no private runtime folder at {own}')
    x11.request_close(window)
    code, stderr = program.wait_exit()
    check(code == 0 and stderr == '', f'the program ended with {code}, standard error {stderr!r}')


def foreign_folder(path, mode):
    path.mkdir(parents=True)
    path.chmod(mode)
    os.chown(path, 65534, 65534)
    return path


def case_runtime_folder_the_sandbox_can_use(context):
    """A runtime folder to replace, where the cache folder's own will not do for WebKit's sandbox (a path
    too long for its sockets, a link on the way, another account's folder): the program takes a folder of
    its own in the temporary folder, and its window and page run, with nothing written where the other
    account could reach it."""
    context.work.chmod(0o711)  # for the other user to reach its folders
    foreign = foreign_folder(context.work / 'foreign-runtime', 0o700)
    theirs = foreign_folder(context.work / 'theirs', 0o777)
    caches = context.work / 'caches'
    long_cache = caches / ('a-home-whose-path-is-long-' * 2) / '.cache'
    linked_cache = caches / 'linked' / '.cache'
    linked_cache.parent.mkdir(parents=True)
    linked_cache.symlink_to(theirs)
    shared_cache = caches / 'shared' / '.cache'
    foreign_folder(shared_cache / 'com.brondal.uploader', 0o777)
    temporary = context.work / 'tmp'
    temporary.mkdir()
    own = temporary / f'com.brondal.uploader-{os.geteuid()}'
    for cache in (long_cache, linked_cache, shared_cache):
        env = {'XDG_RUNTIME_DIR': str(foreign), 'XDG_CACHE_HOME': str(cache), 'TMPDIR': str(temporary)}
        program = Program(context, env=env)
        window = wait_for(f'the window shown (cache {cache})', lambda: x11.visible_windows(WINDOW_TITLE))[0]
        # The page runs only while its web process does.
        wait_for('the page\'s start-up', lambda: any(r['name'] == 'preview' for r in program.records('command')))
        check(own.is_dir() and own.stat().st_mode & 0o777 == 0o700, f'no private runtime folder at {own}')
        x11.request_close(window)
        code, stderr = program.wait_exit()
        check(code == 0 and stderr == '',
              f'with cache {cache} the program ended with {code}, standard error {stderr!r}')
        for folder in (foreign, theirs, shared_cache / 'com.brondal.uploader'):
            kept = [path for pattern in ('runtime', 'webkitgtk', '*.lock') for path in folder.rglob(pattern)]
            check(kept == [], f'the program kept its runtime folder\'s files in {folder}: {kept}')
        shutil.rmtree(own)  # each layout makes its own


def case_no_runtime_folder_will_do(context):
    """When no folder of the program's own can take the runtime folder's place either, the program says so
    in one line and ends, before any window or web process."""
    context.work.chmod(0o711)
    foreign = foreign_folder(context.work / 'foreign-runtime', 0o700)
    temporary = context.work / 'tmp'
    foreign_folder(temporary / f'com.brondal.uploader-{os.geteuid()}', 0o700)
    cache = context.work / ('a-home-whose-path-is-long-' * 2) / '.cache'
    program = Program(context, env={'XDG_RUNTIME_DIR': str(foreign), 'XDG_CACHE_HOME': str(cache),
                                    'TMPDIR': str(temporary)})
    code, stderr = program.wait_exit()
    check(code == 101, f'the program ended with {code}: {stderr!r}')
    check(stderr.startswith('error while starting the uploader: no runtime folder') and stderr.count('\n') == 1,
          f'standard error is not the one sentence: {stderr!r}')
    check(program.records() == [], 'the program went on without a runtime folder')
