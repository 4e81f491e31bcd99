"""The X display as a user meets it: which windows show, closing one the way a window manager does,
and screenshots that must show something."""

import ctypes
import ctypes.util
import os
import subprocess
import time

_x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]


class _ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33


def visible_windows(name):
    """Ids of the mapped windows whose title is exactly `name`."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                           capture_output=True, text=True)
    return [int(line) for line in found.stdout.split()]


def request_close(window):
    """Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW)."""
    display = _x11.XOpenDisplay(os.environ["DISPLAY"].encode())
    if not display:
        raise RuntimeError("cannot open the display")
    try:
        event = _Event()
        event.client.type = CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = _x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = _x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        if not _x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        _x11.XFlush(display)
    finally:
        _x11.XCloseDisplay(display)


def window_geometry(window):
    """(x, y, width, height) of the window's inside on the screen."""
    shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], check=True,
                           capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in shell.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def _blankness(path, region):
    crop = ["-crop", "{2}x{3}+{0}+{1}".format(*region), "+repage"] if region else []
    stats = subprocess.run(
        ["convert", path] + crop + ["-colorspace", "gray", "-format", "%k %[fx:standard_deviation]", "info:"],
        check=True, capture_output=True, text=True).stdout.split()
    return int(stats[0]), float(stats[1])


def screenshot(path, window=None, timeout=10):
    """Takes the whole screen into `path` once the window shows something: a page that stays blank or
    nearly uniform inside the window for `timeout` seconds fails."""
    deadline = time.monotonic() + timeout
    region = window_geometry(window) if window else None
    while True:
        subprocess.run(["import", "-window", "root", path], check=True, capture_output=True)
        grey_levels, deviation = _blankness(path, region)
        if grey_levels >= 16 and deviation >= 0.005:
            return
        if time.monotonic() > deadline:
            raise AssertionError(f"screenshot {path} is blank inside the window ({grey_levels} grey levels, "
                                 f"deviation {deviation:.4f})")
        time.sleep(0.2)
