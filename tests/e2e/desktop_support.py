"""Pieces the desktop tests share: a window manager on the test's X server, the desktop test
page (web/desktop.html) and the pointer.

The desktop page carries host.js, which answers bridge calls as a HostPage, and desktop.js,
which reports keys, presses and the colour scheme over a socket of its own (see desktop.js).
"""

import json
import re
import socket
import subprocess

import harness as h

DESKTOP_PAGE = "/desktop.html"
CONTENT = (1000, 680)  # the page's size when the window opens


def report_server(test):
    """A ReportServer for a test class (or one test), closed with it so that the next one can
    listen on the same port at once."""
    server = h.ReportServer()

    def close():
        # a listener closed while its thread waits in accept() keeps the port until that returns
        try:
            server.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        server.close()
    (test.addClassCleanup if isinstance(test, type) else test.addCleanup)(close)
    return server


class WindowManager:
    """openbox on the test's X server, for what only a window manager does: maximize, full
    screen, and moving or resizing a window on request."""

    def __init__(self, home):
        self.log = open(f"{home.path}/openbox.log", "wb")
        try:
            self.popen = subprocess.Popen(["openbox", "--sm-disable"], env=home.env(), stdout=self.log,
                                          stderr=subprocess.STDOUT, start_new_session=True)
        except FileNotFoundError:
            self.log.close()
            raise AssertionError("openbox is missing; scripts/install-deps installs it") from None
        h.wait_for(self._managing, "the window manager to take the screen")

    def _managing(self):
        if self.popen.poll() is not None:
            raise AssertionError(f"openbox ended with status {self.popen.returncode}")
        text = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                              text=True).stdout
        return "window id" in text

    def stop(self):
        self.popen.terminate()
        try:
            self.popen.wait(h.TIMEOUT)
        finally:
            self.log.close()


def net_wm_state(window):
    """The _NET_WM_STATE atoms of a window, e.g. {"_NET_WM_STATE_MAXIMIZED_VERT", ...}."""
    text = h.run("xprop", "-id", str(window), "_NET_WM_STATE")
    return set(re.findall(r"_NET_WM_STATE_\w+", text.split("=", 1)[-1])) if "=" in text else set()


class DesktopPage:
    """web/desktop.html in the main window: its host.js half as `host` (a HostPage), its
    desktop.js half through request() and the reports."""

    def __init__(self, server, process):
        self.server = server
        self.host = h.HostPage.open(server, process, DESKTOP_PAGE)
        hello = server.take(lambda m: m.get("kind") == "desktop-hello", "the desktop page's own socket")
        self._socket = hello._connection
        self.dark = hello["dark"]
        self._seq = 0

    def request(self, op, **fields):
        self._seq += 1
        seq = self._seq
        self._socket.send_text(json.dumps({"op": op, "seq": seq, **fields}))
        return self.server.take(lambda m: m.get("kind") == "desktop-result" and m.get("seq") == seq,
                                f"the desktop page's answer to {op}")["value"]

    def next(self, kind, what=None, match=lambda m: True, timeout=h.TIMEOUT):
        return self.server.take(lambda m: m.get("kind") == kind and match(m), what or f"a {kind!r} report",
                                timeout).data

    def drop(self, kind):
        """Forgets the reports of that kind received so far."""
        self.server.pending(lambda m: m.get("kind") == kind)

    def settle(self):
        """Returns once the host has handled everything the page sent it before this call."""
        self.host.call("plugin:window|is_visible")


class Frame:
    """Where the page lies on the screen: the window's geometry less GTK's frame around it,
    which is the same on every side, and the menu bar above the page."""

    def __init__(self, window, viewport):
        self.x, self.y, self.width, self.height = h.geometry(window)
        page_width, page_height = viewport
        self.border = (self.width - page_width) // 2
        self.page_x = self.x + self.border
        self.page_y = self.y + self.height - self.border - page_height

    def point(self, rect, dx=0.5, dy=0.5):
        """A screen point inside a page rectangle ({x, y, width, height} in CSS pixels)."""
        return (round(self.page_x + rect["x"] + rect["width"] * dx),
                round(self.page_y + rect["y"] + rect["height"] * dy))


def pointer(*args):
    """xdotool's pointer commands, e.g. pointer("mousemove", x, y) or pointer("mousedown", 1)."""
    h.run("xdotool", *[str(a) for a in args])
