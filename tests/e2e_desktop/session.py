"""A session of its own for a run, apart from the caller's: a fresh home and runtime folder, and a session
bus that lives as long as the process run on it. Nothing of the caller's home, display or bus is touched."""

import os
import shutil
import tempfile


class Home:
    """A fresh home folder and runtime folder in one temporary folder, `root`, which also takes whatever
    else the run keeps and is removed as a whole."""

    def __init__(self, prefix):
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "run")
        for folder in (self.home, self.runtime):
            os.makedirs(folder, mode=0o700)

    def environment(self, base):
        """`base` with every per-user folder here and without a display or session bus of the caller's."""
        env = dict(base)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("DISPLAY", None)
        env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                   XDG_STATE_HOME=os.path.join(self.home, ".local", "state"), XDG_RUNTIME_DIR=self.runtime)
        return env

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def on_own_bus(argv):
    """The command that runs `argv` on a session bus of its own, which ends with it."""
    return ["dbus-run-session", "--", *argv]
