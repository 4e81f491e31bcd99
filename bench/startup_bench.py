#!/usr/bin/python3
"""Start-up and memory of the desktop shell with the program's page, run by hand:

    bench/startup_bench.py build/release/tests/desktop/desktop_test_program [runs]

Runs inside its own X server and session bus (like the desktop tests) and prints, per run and as
medians: the time from exec to the window being mapped and to the page's first answered command, and
the resident memory of the program and of its WebKit processes at rest, with the window shown and then
hidden. The anchor is the same program showing the small test page, measured in the same session.
"""
import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / 'tests' / 'desktop'))
import desktop_test  # noqa: E402
import harness  # noqa: E402
import processes  # noqa: E402
import x11  # noqa: E402

REST_SECONDS = 3.0
SHOWN_GOAL_S = 1.0


def resident_kib(pid):
    for line in pathlib.Path(f'/proc/{pid}/status').read_text().splitlines():
        if line.startswith('VmRSS:'):
            return int(line.split()[1])
    return 0


def web_processes_kib(pid):
    total = 0
    for child in processes.descendants_named(pid, 'WebKit'):
        try:
            total += resident_kib(child)
        except FileNotFoundError:
            pass
    return total


def at_rest(program):
    time.sleep(REST_SECONDS)  # memory at rest, by definition after a quiet spell
    pid = program.process.pid
    return resident_kib(pid), web_processes_kib(pid)


def one_run(context, page):
    started = time.monotonic()
    program = harness.Program(context, env={'BRONDAL_TEST_PAGE': page, 'BRONDAL_TEST_CLOSE_TO_TRAY': '1'})
    program.wait_record('mapped', timeout=30)
    first = harness.wait_for('the first answer', lambda: program.records('answered', timed=True), 30)[0]
    shown = at_rest(program)
    window = x11.visible_windows(harness.WINDOW_TITLE)[0]
    x11.request_close(window)  # hides: the test dispatcher keeps the window open
    harness.wait_for('the window hidden', lambda: not x11.visible_windows(harness.WINDOW_TITLE))
    hidden = at_rest(program)
    program.stop()
    return {'shown_s': program.records('mapped', timed=True)[0]['t'] - started,
            'answer_s': first['t'] - started, 'shown_kib': shown, 'hidden_kib': hidden}


def machine_and_load():
    model = next((line.split(':', 1)[1].strip() for line in open('/proc/cpuinfo') if line.startswith('model name')),
                 'unknown')
    return f'machine: {model}, {os.cpu_count()} cores; load average {" ".join(open("/proc/loadavg").read().split()[:3])}'


def main():
    if os.environ.get('BRONDAL_DESKTOP_TEST_INSIDE') != '1':
        return outside()
    program, runs = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 5
    context = harness.Context(program, '/tmp')
    print(machine_and_load(), flush=True)
    anchor = {}
    for page in ('test', 'real'):
        results = [one_run(context, page) for _ in range(runs)]
        label = 'anchor (test page)' if page == 'test' else 'program page'
        median = lambda key: statistics.median(r[key] for r in results)
        ratios = ''
        if anchor:
            ratios = (f' ({median("shown_s") / anchor["shown_s"]:.2f}x and '
                      f'{median("answer_s") / anchor["answer_s"]:.2f}x the anchor)')
        else:
            anchor = {key: median(key) for key in ('shown_s', 'answer_s')}
        print(f'{label}: window shown {median("shown_s") * 1000:.0f} ms, '
              f'first answer {median("answer_s") * 1000:.0f} ms (median of {runs}){ratios}')
        if page == 'real':
            print(f'  goal: window shown within {SHOWN_GOAL_S * 1000:.0f} ms: '
                  f'{"met" if median("shown_s") <= SHOWN_GOAL_S else "not met"}')
        for state in ('shown_kib', 'hidden_kib'):
            own = statistics.median(r[state][0] for r in results) / 1024
            web = statistics.median(r[state][1] for r in results) / 1024
            print(f'  resident at rest, window {state[:-4]}: program {own:.0f} MiB, WebKit processes {web:.0f} MiB')
    return 0


def outside():
    return desktop_test.run_in_own_session(pathlib.Path(__file__).resolve(), sys.argv[1:])


if __name__ == '__main__':
    sys.exit(main())
