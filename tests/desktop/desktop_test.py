#!/usr/bin/python3
"""Desktop tests of the GTK shell, one case per run:

    desktop_test.py CASE --program PATH [--output DIR]

PATH is the desktop test program (or, for the cases that need no test dispatcher, the program itself).
The script starts its own X server (Xvfb) and session bus (dbus-run-session) with a fresh home
folder, then runs the case inside them. Every wait is for a condition, bounded by a deadline.

The cases stand in the *_cases.py files beside this one, grouped by what they test; harness.py holds
what they work with.
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

# The harness first: it puts the whole-program run's helpers (session, x11…) on the path.
import harness
import accessibility_cases
import focus_cases
import instance_cases
import notification_autostart_cases
import page_cases
import program_cases
import session
import speech_cases
import tray_cases
import x11

CASES = {name[5:]: function
         for module in (page_cases, instance_cases, tray_cases, notification_autostart_cases, program_cases,
                        speech_cases, accessibility_cases, focus_cases)
         for name, function in vars(module).items() if name.startswith('case_')}


def run_inside(arguments):
    context = harness.Context(arguments.program, arguments.output)
    try:
        CASES[arguments.case](context)
    except AssertionError as failure:
        # What the programs wrote and how they ended tell a crash from a slow display.
        ends = []
        for number, program in enumerate(context.programs):
            stderr = program.stop()
            ends.append(f'program {number} ended with {program.process.returncode} (-15: stopped here), '
                        f'standard error:\n{stderr}')
        raise harness.Failure('\n'.join([str(failure), *ends])) from None
    finally:
        for program in context.programs:
            program.stop()
        context.helpers.stop_all()
        shutil.rmtree(context.work, ignore_errors=True)
    print(f'{arguments.case}: passed')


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
    """Runs the Python script inside an X server and a session bus of its own, with a fresh home and no
    display or bus of the caller's, so that it touches nothing of the user's."""
    home = session.Home('desktop-home-')
    env = dict(home.environment(os.environ), BRONDAL_DESKTOP_TEST_INSIDE='1')
    server, env['DISPLAY'] = x11.start_server(
        lambda argv, pass_fds: subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                                pass_fds=pass_fds), '1280x1024x24')
    try:
        command = session.on_own_bus(['/usr/bin/python3', str(script), *arguments])
        return subprocess.run(command, env=env, stdin=subprocess.DEVNULL).returncode
    finally:
        server.terminate()
        server.wait()
        home.remove()


if __name__ == '__main__':
    sys.exit(main())
