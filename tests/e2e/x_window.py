"""The little of Xlib the window checks need beyond xdotool: a polite close request (the
title bar's close button), a window's role, the Caps Lock state and a look at one pixel of a window;
and a virtual display of one's own."""
import ctypes
import ctypes.util
import os
import subprocess
import sys
import tempfile

from program import wait_until

_x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x.XInternAtom.restype = ctypes.c_ulong
_x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x.XFlush.argtypes = [ctypes.c_void_p]
_x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x.XGetImage.restype = ctypes.c_void_p
_x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                         ctypes.c_ulong, ctypes.c_int]
_x.XGetPixel.restype = ctypes.c_ulong
_x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_x.XDestroyImage.argtypes = [ctypes.c_void_p]
_x.XAutoRepeatOff.argtypes = [ctypes.c_void_p]
_x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                  ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                  ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                  ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
_x.XFree.argtypes = [ctypes.c_void_p]
_x.XkbLockModifiers.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]

# A window that vanishes between the search and the request must not end the test run.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
_x.XSetErrorHandler(_ERROR_HANDLER)

CLIENT_MESSAGE = 33
Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFFFFFFFFFF
XA_STRING = 31
XKB_USE_CORE_KBD = 0x0100
LOCK_MASK = 1 << 1


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


class _Display:
    def __enter__(self):
        self.d = _x.XOpenDisplay(os.environ.get("DISPLAY", "").encode())
        if not self.d:
            raise RuntimeError("cannot open the X display")
        return self.d

    def __exit__(self, *exc):
        _x.XCloseDisplay(self.d)


def can_open():
    """Whether the display takes a connection now."""
    d = _x.XOpenDisplay(os.environ.get("DISPLAY", "").encode())
    if d:
        _x.XCloseDisplay(d)
    return bool(d)


def request_close(window):
    """Sends WM_DELETE_WINDOW, as a window manager does when the user clicks the close button."""
    with _Display() as d:
        ev = _Event()
        ev.xclient.type = CLIENT_MESSAGE
        ev.xclient.window = int(window)
        ev.xclient.message_type = _x.XInternAtom(d, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.l[0] = _x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        ev.xclient.l[1] = 0  # CurrentTime
        _x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
        _x.XSendEvent(d, int(window), 0, 0, ctypes.byref(ev))
        _x.XSync(d, 0)


def role(window):
    """The window's WM_WINDOW_ROLE ("" when it has none): the program's main window is "main"."""
    with _Display() as d:
        actual, fmt, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if _x.XGetWindowProperty(d, int(window), _x.XInternAtom(d, b"WM_WINDOW_ROLE", 0), 0, 1024, 0, XA_STRING,
                                 ctypes.byref(actual), ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                 ctypes.byref(data)) != 0 or not data.value:
            return ""
        try:
            return ctypes.string_at(data.value, count.value).decode() if fmt.value == 8 else ""
        finally:
            _x.XFree(data)


def set_caps_lock(on):
    """Locks or unlocks Caps Lock on the display's keyboard, as its key would."""
    with _Display() as d:
        _x.XkbLockModifiers(d, XKB_USE_CORE_KBD, LOCK_MASK, LOCK_MASK if on else 0)
        _x.XSync(d, 0)


def autorepeat_off():
    """No server-made repeats: a key held while the machine stalls must stay one key press."""
    with _Display() as d:
        _x.XAutoRepeatOff(d)
        _x.XSync(d, 0)


def pixel(window, x, y):
    """The colour (0xRRGGBB) shown at x, y inside the window, or None when it cannot be read."""
    with _Display() as d:
        image = _x.XGetImage(d, int(window), x, y, 1, 1, ALL_PLANES, Z_PIXMAP)
        if not image:
            return None
        try:
            return _x.XGetPixel(image, 0, 0) & 0xFFFFFF
        finally:
            _x.XDestroyImage(image)


def own_display():
    """Starts Xvfb on a display number it picks itself: several runs at once never race for one.
    Answers once the server takes connections; one that does not is started again. The server
    never resets: by default it resets whenever its last client leaves, and a connection made
    during that reset is refused, so a check that opens the display between two windows fails."""
    for _ in range(3):
        log = tempfile.TemporaryFile()
        read_end, write_end = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1400x1000x24",
                                   "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stdout=log, stderr=log)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if number:
            os.environ["DISPLAY"] = ":" + number
            os.environ.pop("XAUTHORITY", None)
            if wait_until(lambda: server.poll() is None and can_open(), 30):
                return server
        server.kill()
        server.wait()
        log.seek(0)
        print(f"Xvfb on display :{number} took no connection (exit {server.returncode}):\n"
              f"{log.read().decode(errors='replace')[-2000:]}", flush=True)
    print("Xvfb did not start")
    sys.exit(1)
