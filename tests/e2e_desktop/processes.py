"""The run's processes: each one started here is kept by id and ended by id; whatever a process leaves
behind is reparented to this one (a child subreaper), so nothing escapes the leak check."""

import ctypes
import os
import signal
import subprocess
import time

PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def _parent_and_name(pid):
    with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as stat:
        text = stat.read()
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[1]), name, fields[0]


def _below(root):
    """(pid, command name, state) of every process below `root`, zombies included."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            parent, name, state = _parent_and_name(int(entry))
        except (OSError, ValueError):
            continue
        children.setdefault(parent, []).append((int(entry), name, state))
    found = []
    pending = [root]
    while pending:
        for child in children.get(pending.pop(), []):
            found.append(child)
            pending.append(child[0])
    return found


def descendants(root=None):
    """{pid: command line} of every living process below `root` (this process by default)."""
    found = {}
    for pid, name, state in _below(root or os.getpid()):
        if state == "Z":
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                command = cmdline.read().replace(b"\0", b" ").decode(errors="replace").strip() or name
        except OSError:
            command = name
        found[pid] = command
    return found


def descendants_named(root, prefix):
    """The processes below `root`, ended ones not yet collected included, whose command name (as the
    kernel keeps it: 15 characters at most) starts with `prefix`."""
    return [pid for pid, name, _ in _below(root) if name.startswith(prefix)]


def reap_orphans():
    """Collects the exit of processes that were reparented here and have ended."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


class Processes:
    def __init__(self, logs):
        self.logs = logs
        self.started = []  # (name, Popen), in start order

    def start(self, name, argv, env=None, stdin=subprocess.DEVNULL, stdout=None, pass_fds=()):
        out = stdout or open(os.path.join(self.logs, f"{name}.stdout"), "ab")
        err = open(os.path.join(self.logs, f"{name}.stderr"), "ab")
        process = subprocess.Popen(argv, env=env, stdin=stdin, stdout=out, stderr=err, pass_fds=pass_fds)
        self.started.append((name, process))
        return process

    def start_service(self, name, argv, env=None):
        """Starts a service that prints "ready" once it can be used, and waits for that line."""
        process = self.start(name, argv, env=env, stdout=subprocess.PIPE)
        if process.stdout.readline().strip() != b"ready":
            raise AssertionError(f"{name} did not start")
        return process

    def stop(self, process, timeout=5):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def stop_all(self):
        for _, process in reversed(self.started):
            self.stop(process)


def left_after(timeout, ignore=()):
    """{pid: command line} of the processes below this one, those in `ignore` left out, that still live
    after up to `timeout` seconds: processes on their way out are given that long to go."""
    deadline = time.monotonic() + timeout
    while True:
        reap_orphans()
        left = {pid: command for pid, command in descendants().items() if pid not in ignore}
        if not left or time.monotonic() > deadline:
            return left
        time.sleep(0.1)


def wait_until(what, check, timeout, interval=0.1, not_yet=()):
    """Calls `check` until it gives something true, and gives that. An exception of a type in `not_yet`
    means "not yet" too: what the check reads may be briefly missing, as /proc/PID/exe is while the
    process replaces its program."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            value = check()
        except not_yet as error:
            value, last = None, error
        if value:
            return value
        if time.monotonic() > deadline:
            detail = f" (last: {last!r})" if last is not None else ""
            raise AssertionError(f"timed out after {timeout} s waiting for {what}{detail}")
        time.sleep(interval)
