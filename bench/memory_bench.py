#!/usr/bin/python3
"""Memory of the program at rest, signed in, with two game installs, run by hand:

    bench/memory_bench.py build/release/app/gtk/brondal-uploader build/release/tests/e2e_desktop/brondal_e2e_site

Runs on a headless desktop of its own (session bus, unlocked keyring, X display with a window manager,
tray host and notification service, those of the desktop run in tests/e2e_desktop), with the fake site
signed in and automatic upload on, so that closing the window hides it to the tray. Prints the
proportional set size (Pss) of the program and of every process it started, and the total, with the
window shown and then hidden, each after a quiet spell, and how long a second launch then takes to bring
the window back.

The program runs as a user runs it: an ordinary user's, installed in that user's ~/.local/bin. What the
kernel hands back of a hidden program depends on it, as an ordinary user may page out only files of its
own. Started as root, the bench runs the desktop and the program as --user (nobody unless told) in a home
of its own, and reads their memory as root: only root sees which physical pages a process maps.
"""
import argparse
import array
import json
import os
import pathlib
import pwd
import shutil
import subprocess
import sys
import time
import types

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / 'tests' / 'e2e_desktop'))
sys.path.insert(0, str(ROOT / 'bench'))
import run_desktop_e2e  # noqa: E402
import session  # noqa: E402
import x11  # noqa: E402
import processes  # noqa: E402
from processes import wait_until  # noqa: E402
from startup_bench import machine_and_load  # noqa: E402

SETTLE_SECONDS = 20.0  # at rest: timers that the page and WebKit start after loading have run
GOALS_MB = {'shown': 150, 'hidden': 100}  # 10^6 bytes; the figures are in MiB
SERVICE = 'com.brondal.uploader'


def smaps_rollup_kib(pid):
    """{field: KiB} of /proc/PID/smaps_rollup: Pss and its anonymous, file and shared-memory parts."""
    fields = {}
    for line in pathlib.Path(f'/proc/{pid}/smaps_rollup').read_text().splitlines()[1:]:
        name, value = line.split(':', 1)
        fields[name] = int(value.split()[0])
    return fields


def pss_by_mapping_kib(pid):
    """{mapped file or kind of anonymous memory: Pss KiB} from /proc/PID/smaps."""
    found = {}
    name = None
    for line in pathlib.Path(f'/proc/{pid}/smaps').read_text().splitlines():
        words = line.split()
        if not words[0].endswith(':'):  # a mapping's header: range, permissions, offset, device, inode, path
            name = words[5] if len(words) > 5 else f'[anonymous {words[1]}]'
        elif words[0] == 'Pss:':
            found[name] = found.get(name, 0) + int(words[1])
    return found


PRESENT = 1 << 63
FRAME = (1 << 55) - 1


def frames(pid):
    """The physical pages that the process maps now; empty where the system hides them (not root)."""
    found = set()
    with open(f'/proc/{pid}/maps') as maps, open(f'/proc/{pid}/pagemap', 'rb') as pagemap:
        for line in maps:
            start, end = (int(address, 16) // 4096 for address in line.split()[0].split('-'))
            if line.rstrip().endswith('[vsyscall]'):
                continue
            pagemap.seek(start * 8)
            entries = array.array('Q', pagemap.read((end - start) * 8))
            found.update(entry & FRAME for entry in entries if entry & PRESENT)
    found.discard(0)
    return found


def process_name(pid):
    return pathlib.Path(f'/proc/{pid}/comm').read_text().strip()


def measure(program_pid):
    """[(pid, name, smaps_rollup fields, Pss by mapping)] of the program and each process below it, and
    the number of distinct physical pages that they map together."""
    found = []
    pages = set()
    for pid in [program_pid, *processes.descendants(program_pid)]:
        try:
            found.append((pid, process_name(pid), smaps_rollup_kib(pid), pss_by_mapping_kib(pid)))
            pages |= frames(pid)
        except (FileNotFoundError, ProcessLookupError):
            pass
    return found, len(pages)


def report_mappings(processes, count):
    for _, name, _, by_mapping in processes:
        mappings = sorted(by_mapping.items(), key=lambda item: -item[1])[:count]
        print(f'  largest mappings of {name}: ' + ', '.join(f'{path} {kib / 1024:.1f}' for path, kib in mappings))


def private_kib(fields):
    return fields['Private_Clean'] + fields['Private_Dirty']


def report(state, measured):
    processes, pages = measured
    total = sum(fields['Pss'] for _, _, fields, _ in processes) / 1024
    # A library's pages count in Pss shared out among every process on the machine that maps them, so on
    # a busy machine Pss falls as others start; the private part is this program's alone.
    private = sum(private_kib(fields) for _, _, fields, _ in processes) / 1024
    print(f'window {state}: total Pss {total:.1f} MiB (goal <= {GOALS_MB[state]} MB: '
          f'{"met" if total * 2**20 <= GOALS_MB[state] * 10**6 else "not met"}), of it private {private:.1f} MiB')
    if pages:
        # What Pss would be with no other process on the machine mapping the same libraries.
        print(f'  distinct physical memory of these processes together: {pages * 4096 / 2**20:.1f} MiB')
    else:
        print('  distinct physical memory: not shown to a reader without root')
    for pid, name, fields, _ in processes:
        print(f'  {name:<22} pid {pid:<7} Pss {fields["Pss"] / 1024:6.1f} MiB (anonymous '
              f'{fields.get("Pss_Anon", 0) / 1024:.1f}, files {fields.get("Pss_File", 0) / 1024:.1f}, '
              f'shared memory {fields.get("Pss_Shmem", 0) / 1024:.1f}; private {private_kib(fields) / 1024:.1f})')
    return total


class Bench:
    """The desktop run's own desktop, site and game tree; the program installed as a user installs it and
    started signed in instead of driven through its sign-in. Each measurement is asked of the reader that
    started this bench (`measure STATE PID` on standard output, answered by a line on standard input)."""

    def __init__(self, arguments):
        self.args = arguments
        self.run = run_desktop_e2e.Run(types.SimpleNamespace(
            root=arguments.root, out=arguments.out, site=arguments.site, desktop_fakes=str(ROOT / 'tests' / 'desktop')))

    def prepare(self):
        run = self.run
        run.start_display()
        run.start_keyring()
        run.start_fakes()
        run.start_site()
        run.make_game_tree()
        second = os.path.join(run.env['HOME'], 'Games', 'World of Warcraft')
        subprocess.run([self.args.site, 'game-tree', second], check=True)
        config = os.path.join(run.env['XDG_CONFIG_HOME'], SERVICE)
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, 'settings.json'), 'w', encoding='utf-8') as settings:
            json.dump({'serverUrl': run.site_url, 'autoUpload': True, 'extraFolders': [second],
                       'trayNoticeShown': True}, settings)
        subprocess.run(['secret-tool', 'store', '--label', f'{SERVICE} {run.site_url}', 'xdg:schema',
                        f'{SERVICE}.Credential', 'service', SERVICE, 'user', run.site_url],
                       input=run.token.encode(), env=run.env, check=True)
        bin_folder = os.path.join(run.env['HOME'], '.local', 'bin')
        os.makedirs(bin_folder)
        self.program = shutil.copy(self.args.program, os.path.join(bin_folder, 'brondal-uploader'))

    def signed_in(self):
        return any(r['path'] == '/api/me' and 'authorization' in r['headers'] for r in self.run.requests())

    def settle(self, program, state):
        time.sleep(SETTLE_SECONDS)  # memory at rest, by definition after a quiet spell
        if program.poll() is not None:
            raise AssertionError(f'the program ended with {program.returncode}')
        print(f'measure {state} {program.pid}', flush=True)
        if not sys.stdin.readline():
            raise AssertionError('the reader went away')

    def measure_program(self):
        env = dict(self.run.env)
        # The site is local; the built-in update address must not reach out of the machine.
        env.update(https_proxy='http://127.0.0.1:9', http_proxy='http://127.0.0.1:9', no_proxy='127.0.0.1')
        program = self.run.procs.start('program', [self.program], env=env)
        try:
            window = wait_until('the window', self.run.window_shown, 30)[0]
            wait_until('the signed-in page', self.signed_in, 30)
            self.settle(program, 'shown')
            x11.request_close(window)
            wait_until('the window hidden', lambda: not self.run.window_shown(), 10)
            self.settle(program, 'hidden')
            # Hidden, the program has handed back pages it will need again: a second launch brings the
            # window back, and the time until it is on screen shows what that costs.
            asked = time.monotonic()
            self.run.procs.start('second launch', [self.program], env=env)
            wait_until('the window shown again', self.run.window_shown, 30)
            print(f'window shown again by a second launch after the hidden spell: {time.monotonic() - asked:.2f} s '
                  f'(the second launch\'s own start included)', flush=True)
        finally:
            self.run.procs.stop_all()


def inner(arguments):
    bench = Bench(arguments)
    bench.prepare()
    print(machine_and_load(), flush=True)
    bench.measure_program()
    return 0


def as_user(name, home):
    """The command prefix that runs as the user `name`, with its groups and no capabilities, and `home`
    given to that user."""
    user = pwd.getpwnam(name)
    for folder, _, files in os.walk(home.root):
        for path in (folder, *(os.path.join(folder, file) for file in files)):
            os.chown(path, user.pw_uid, user.pw_gid)
    return ['setpriv', f'--reuid={user.pw_uid}', f'--regid={user.pw_gid}', '--init-groups', '--']


def read_while_it_runs(bench, mappings):
    """Passes on what the bench prints, and measures the program each time the bench asks."""
    for line in bench.stdout:
        words = line.split()
        if len(words) == 3 and words[0] == 'measure':
            measured = measure(int(words[2]))
            report(words[1], measured)
            if mappings:
                report_mappings(measured[0], mappings)
            sys.stdout.flush()
            bench.stdin.write('\n')
            bench.stdin.flush()
        else:
            print(line, end='', flush=True)
    return bench.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('program', help='the release program')
    parser.add_argument('site', help='the fake site of the desktop run (brondal_e2e_site)')
    parser.add_argument('--mappings', type=int, default=0, metavar='N',
                        help='also print the N mappings of each process with the largest Pss (MiB)')
    parser.add_argument('--user', default='nobody',
                        help='started as root, run the desktop and the program as this user (default: nobody)')
    parser.add_argument('--inner', action='store_true', help=argparse.SUPPRESS)
    parser.add_argument('--root', help=argparse.SUPPRESS)
    parser.add_argument('--out', help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if arguments.inner:
        return inner(arguments)
    home = session.Home('brondal-memory-bench-')
    try:
        env = home.environment(os.environ)
        env.update(GDK_BACKEND='x11', LANG='C.UTF-8', TMPDIR=home.root)
        as_root = os.geteuid() == 0
        if as_root:
            env.update(USER=arguments.user, LOGNAME=arguments.user)
        command = [*(as_user(arguments.user, home) if as_root else []), *session.on_own_bus([
            '/usr/bin/python3', str(pathlib.Path(__file__).resolve()), '--inner', '--root', home.root,
            '--out', os.path.join(home.root, 'out'), os.path.abspath(arguments.program),
            os.path.abspath(arguments.site)])]
        bench = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        return read_while_it_runs(bench, arguments.mappings)
    finally:
        home.remove()


if __name__ == '__main__':
    sys.exit(main())
