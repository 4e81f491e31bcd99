"""The X display as a user meets it: which windows show, closing one the way a window manager does, the
colour of a spot on the screen, and screenshots that must show something."""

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
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x11.XGetPixel.restype = ctypes.c_ulong
_x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_x11.XDestroyImage.argtypes = [ctypes.c_void_p]


def start_server(start, screen):
    """Starts Xvfb on a display that it picks itself, by taking the display's socket, which no other server
    can hold at the same time (xvfb-run -a picks a number from the lock files, and two runs at once can
    take the same one). `start(argv, pass_fds)` starts the process. Gives what `start` gave and the
    display, ":N"."""
    read, write = os.pipe()
    server = start(["Xvfb", "-displayfd", str(write), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
          pass_fds=(write,))
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise AssertionError("Xvfb gave no display")
        number += chunk
    os.close(read)
    return server, f":{number.decode().strip()}"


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
ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2

_displays = {}


def _display():
    """The connection to the display that DISPLAY names, opened at the first use and kept: sampling the
    screen many times a second must not open a connection each time."""
    name = os.environ["DISPLAY"]
    if name not in _displays:
        display = _x11.XOpenDisplay(name.encode())
        if not display:
            raise RuntimeError(f"cannot open the display {name}")
        _displays[name] = display
    return _displays[name]


def visible_windows(name):
    """Ids of the mapped windows whose title is exactly `name`."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                           capture_output=True, text=True)
    return [int(line) for line in found.stdout.split()]


def request_close(window):
    """Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW)."""
    display = _display()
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


def pixel(x, y):
    """The colour on the screen at (x, y) as "rrggbb"."""
    display = _display()
    image = _x11.XGetImage(display, _x11.XDefaultRootWindow(display), x, y, 1, 1, ALL_PLANES, Z_PIXMAP)
    if not image:
        raise RuntimeError("cannot read the screen")
    value = _x11.XGetPixel(image, 0, 0)
    _x11.XDestroyImage(image)
    return f"{value & 0xFFFFFF:06x}"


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


def screenshot(path, window=None, timeout=30):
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
