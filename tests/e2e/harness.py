"""Shared pieces of the end-to-end tests.

Every module runs through run.sh, which gives it its own X server, its own D-Bus session and a
scratch folder; nothing here reaches the user's display, bus or files. Each test makes its own
throw-away HOME inside the scratch folder, starts the program with it, waits for what it
expects with a deadline, and kills everything it started.
"""

import base64
import hashlib
import json
import os
import queue
import re
import select
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

# Generous: a cold WebKit start under Xvfb on a loaded machine takes a few seconds.
TIMEOUT = float(os.environ.get("QUZ_E2E_TIMEOUT", "40"))

WINDOW_CLASS = "quz_assistant"
SCREEN = (1280, 1024)  # run.sh starts Xvfb with this screen

# The loopback addresses the end-to-end build and its test pages use (see web/main.js).
REPORT_PORT = 47810
SERVICE_PORT = 47811
CONTENT_PORT = 47812
OUTSIDE_PORT = 47813
# The harness's own web server for pages that are not the app's content (see StaticServer).
REMOTE_PORT = 47814

HERE = os.path.dirname(os.path.abspath(__file__))
WEB = os.path.join(HERE, "web")


def _scratch():
    scratch = os.environ.get("QUZ_E2E_SCRATCH")
    if not scratch or "DISPLAY" not in os.environ or "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        raise RuntimeError("run the end-to-end tests through run.sh: they need a private X server and D-Bus session")
    return scratch


def program(variable):
    """Path of a program under test, passed by CTest in an environment variable."""
    path = os.environ.get(variable)
    if not path:
        raise unittest.SkipTest(f"{variable} is not set")
    if not os.access(path, os.X_OK):
        raise AssertionError(f"{variable}: {path} is not built")
    return path


def artifact_path(name):
    folder = os.environ.get("QUZ_E2E_ARTIFACTS") or os.path.join(_scratch(), "artifacts")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, name)


def wait_for(probe, what, timeout=TIMEOUT, interval=0.05):
    """Polls probe() until it returns something truthy and returns that; fails at the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


# ---- a throw-away home and the program's processes ----

class Home:
    """A fresh HOME with its XDG folders, removed with the scratch folder by run.sh."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="home-", dir=_scratch())
        self.xdg = {
            "XDG_CONFIG_HOME": os.path.join(self.path, ".config"),
            "XDG_DATA_HOME": os.path.join(self.path, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.path, ".cache"),
            "XDG_STATE_HOME": os.path.join(self.path, ".local", "state"),
            "XDG_RUNTIME_DIR": os.path.join(self.path, "run"),
        }
        for folder in self.xdg.values():
            os.makedirs(folder, mode=0o700, exist_ok=True)
        self.runs = 0

    def env(self):
        env = dict(os.environ, HOME=self.path, **self.xdg)
        env.update(NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory", GDK_BACKEND="x11")
        return env


class Process:
    """One run of a program in its own process group, with its output kept in files."""

    def __init__(self, binary, home, args=(), name=None, env=None):
        """env: variables to set on top of the home's environment."""
        home.runs += 1
        stem = os.path.join(home.path, f"{name or os.path.basename(binary)}-{home.runs}")
        self.binary = binary
        self.home = home
        self.stdout_path, self.stderr_path = stem + ".stdout", stem + ".stderr"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.popen = subprocess.Popen([binary, *args], env=dict(home.env(), **(env or {})),
                                          stdin=subprocess.DEVNULL,
                                          stdout=out, stderr=err, start_new_session=True)
        self.pid = self.popen.pid

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout=TIMEOUT):
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{os.path.basename(self.binary)} still running after {timeout:.0f} s") from None

    def stop(self):
        """Asks the program to end (SIGTERM to it alone), lets its web processes wind down on
        their own, which is when they write what they hold to disk, then kills what is left."""
        try:
            if self.running():
                os.kill(self.pid, signal.SIGTERM)
                try:
                    self.popen.wait(10)
                except subprocess.TimeoutExpired:
                    pass
            deadline = time.monotonic() + 10
            while process_group(self.pid) and time.monotonic() < deadline:
                time.sleep(0.05)
        finally:
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.popen.wait()


def _proc_stat(pid):
    with open(f"/proc/{pid}/stat", "rb") as f:
        text = f.read().decode(errors="replace")
    # the command name may hold blanks and parentheses; the fields after it are fixed
    return text[text.rindex(")") + 2:].split()


def process_group(pgid):
    """Pids of the living processes in a process group."""
    members = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                fields = _proc_stat(entry)
            except (OSError, ValueError):
                continue
            if fields[0] != "Z" and int(fields[2]) == pgid:
                members.append(int(entry))
    return members


def processes_of(binary, home):
    """Pids of the living processes that run `binary` with `home` as HOME."""
    real = os.path.realpath(binary)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath(f"/proc/{entry}/exe") != real or _proc_stat(entry)[0] == "Z":
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except (OSError, ValueError):
            continue
        if f"HOME={home.path}".encode() in env:
            found.append(int(entry))
    return found


# ---- the X server ----

def run(*command):
    """Standard output of a tool; fails with its standard error."""
    result = subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed with status {result.returncode}: {result.stderr.strip()}")
    return result.stdout


def visible_windows():
    """Ids of the viewable windows whose WM_CLASS is exactly the program's."""
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", f"^{WINDOW_CLASS}$"],
                            capture_output=True, text=True, timeout=TIMEOUT)
    return [int(line) for line in result.stdout.split()]


def wait_for_window(process):
    """The one visible window of the program; fails early if the program ends first."""
    def probe():
        if not process.running():
            raise AssertionError(f"the program ended with status {process.popen.returncode} before "
                                 f"showing a window:\n{process.stderr()}")
        return visible_windows()
    windows = wait_for(probe, f"a visible window of class {WINDOW_CLASS}")
    if len(windows) != 1:
        raise AssertionError(f"expected one visible window, found {len(windows)}")
    return windows[0]


def geometry(window="root"):
    """(x, y, width, height) of a window as the X server has it; x, y relative to the root."""
    args = ["-root"] if window == "root" else ["-id", str(window)]
    text = run("xwininfo", *args)
    field = lambda name: int(re.search(rf"^\s*{name}:\s*(-?\d+)", text, re.M).group(1))
    return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))


def size_hints(window):
    """WM_NORMAL_HINTS as {'minimum': (w, h), 'maximum': (w, h), ...} for the sizes set."""
    text = run("xprop", "-id", str(window), "WM_NORMAL_HINTS")
    return {kind: (int(w), int(h))
            for kind, w, h in re.findall(r"program specified (\w+) size: (\d+) by (\d+)", text)}


def wm_class(window):
    text = run("xprop", "-id", str(window), "WM_CLASS")
    return re.findall(r'"([^"]*)"', text)


def is_viewable(window):
    """Whether the window is mapped and all its ancestors are (xwininfo's "IsViewable")."""
    return re.search(r"^\s*Map State:\s*IsViewable", run("xwininfo", "-id", str(window)), re.M) is not None


def focused_window():
    """The window that holds the keyboard focus, climbed up to the one with a WM_CLASS; None
    when the focus is on the root or nowhere."""
    result = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True, timeout=TIMEOUT)
    text = result.stdout.strip()
    return int(text) if result.returncode == 0 and text.isdigit() else None


def wait_hidden(window, what="the window to be hidden", timeout=TIMEOUT):
    wait_for(lambda: not is_viewable(window), what, timeout)


def wait_shown(window, what="the window to be shown with the keyboard focus", timeout=TIMEOUT):
    """Waits until the window is viewable and holds the keyboard focus."""
    wait_for(lambda: is_viewable(window) and focused_window() == window, what, timeout)


def press(keys):
    """Types a key combination (xdotool's names, e.g. "ctrl+w") into the window with the focus."""
    run("xdotool", "key", "--clearmodifiers", keys)


def click(window, x, y, button=1):
    """Clicks at (x, y) in the window's own coordinates."""
    run("xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", str(button))


def screenshot(window, path):
    """Saves what the window shows to path; returns (standard deviation 0..1, number of colours)."""
    run("import", "-window", str(window), path)
    deviation, colours = run("identify", "-format", "%[fx:standard_deviation] %k", path).split()
    return float(deviation), int(colours)


class MapSpy:
    """Records every top-level window mapped on the screen while it runs (xev on the root)."""

    MARK = "_QUZ_E2E_MARK"

    def __init__(self):
        self.log = tempfile.NamedTemporaryFile(prefix="xev-", dir=_scratch(), delete=False)
        self.popen = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure",
                                       "-event", "property"], stdout=self.log, stderr=subprocess.DEVNULL)
        try:
            self.sync()  # from here on every map is seen
        except BaseException:
            self.close()
            raise

    def _marks(self):
        with open(self.log.name, encoding="utf-8", errors="replace") as f:
            return f.read().count(f"({self.MARK})")

    def sync(self):
        """Returns once xev has seen every event the server handled before this call: it sees a
        property change on the root that is made after them. Until xev listens, marks are lost,
        so the mark is set again until one arrives."""
        before = self._marks()
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            run("xprop", "-root", "-f", self.MARK, "32c", "-set", self.MARK, str(before))
            try:
                wait_for(lambda: self._marks() > before, "xev to see the mark", timeout=0.5)
                return
            except AssertionError:
                if self.popen.poll() is not None:
                    raise AssertionError("xev ended") from None
        raise AssertionError(f"timed out after {TIMEOUT:.0f} s waiting for xev to see the mark")

    def maps(self):
        """Ids of the windows mapped so far."""
        self.sync()
        with open(self.log.name, encoding="utf-8", errors="replace") as f:
            return re.findall(r"^MapNotify event.*?window (0x[0-9a-f]+), override", f.read(), re.M | re.S)

    def close(self):
        self.popen.kill()
        self.popen.wait()
        self.log.close()


# ---- the session bus ----

def tray_name(process):
    """Bus name of the program's tray item (one item per process)."""
    return f"org.kde.StatusNotifierItem-{process.pid}-1"


def tray_call(process, method, *args):
    """Calls a method of the program's StatusNotifierItem, e.g. "Activate" with x and y."""
    return gdbus_call(tray_name(process), "/StatusNotifierItem", f"org.kde.StatusNotifierItem.{method}", *args)


def gdbus_call(dest, path, method, *args):
    return parse_gvariant(run("gdbus", "call", "--session", "--dest", dest, "--object-path", path,
                              "--method", method, *args))


def name_has_owner(name):
    return gdbus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus.NameHasOwner", name)[0]


def get_property(dest, path, interface, name):
    return gdbus_call(dest, path, "org.freedesktop.DBus.Properties.Get", interface, name)[0]


_GVARIANT_TOKEN = re.compile(r"""\s*(?:
      (?P<open>[(\[{<]) | (?P<close>[)\]}>]) | (?P<comma>,) | (?P<colon>:)
    | (?P<str>b?'(?:[^'\\]|\\.)*'|b?"(?:[^"\\]|\\.)*")
    | (?P<bool>true|false)\b
    | (?P<skip>@\S+|(?:byte|u?int(?:16|32|64)|double|handle|objectpath|signature)\b)
    | (?P<num>[-+]?(?:0x[0-9a-fA-F]+|\d+(?:\.\d*)?(?:[eE][-+]?\d+)?))
    )""", re.X)
_ESCAPE = re.compile(r"\\(u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|x[0-9a-fA-F]{2}|[0-7]{1,3}|.)")
_CONTROL = {"n": "\n", "t": "\t", "r": "\r", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def _unescape(raw):
    def one(match):
        code = match.group(1)
        if code[0] in "uUx" and len(code) > 1:
            return chr(int(code[1:], 16))
        if code[0] in "01234567":
            return chr(int(code, 8))
        return _CONTROL.get(code, code)
    return _ESCAPE.sub(one, raw)


def parse_gvariant(text):
    """Parses GVariant text as gdbus prints it into Python values: tuples, lists, dicts,
    str, bytes, int, float and bool; variants are unwrapped, type annotations dropped."""
    tokens, pos, text = [], 0, text.strip()
    while pos < len(text):
        match = _GVARIANT_TOKEN.match(text, pos)
        if not match or match.end() == pos:
            raise ValueError(f"cannot parse GVariant text at {text[pos:pos + 40]!r}")
        if match.lastgroup != "skip":
            tokens.append((match.lastgroup, match.group(match.lastgroup)))
        pos = match.end()
    tokens.append(("end", ""))
    index = 0

    def value():
        nonlocal index
        kind, token = tokens[index]
        index += 1
        if kind == "str":
            if token.startswith("b"):
                return _unescape(token[2:-1]).encode("latin-1")
            return _unescape(token[1:-1])
        if kind == "num":
            return float(token) if re.search(r"[.eE]", token) and not token.startswith("0x") else int(token, 0)
        if kind == "bool":
            return token == "true"
        if kind != "open":
            raise ValueError(f"unexpected {token!r} in GVariant text")
        closer = {"(": ")", "[": "]", "{": "}", "<": ">"}[token]
        items = []
        while tokens[index][1] != closer:
            item = value()
            if tokens[index][0] == "colon":
                index += 1
                item = (item, value())
            items.append(item)
            if tokens[index][0] == "comma":
                index += 1
        index += 1
        return {"<": lambda: items[0], "{": lambda: dict(items), "(": lambda: tuple(items),
                "[": lambda: items}[token]()

    result = value()
    if tokens[index][0] != "end":
        raise ValueError("trailing text after a GVariant value")
    return result


# ---- loopback servers the test pages talk to ----

class Message:
    def __init__(self, data, connection):
        self.data = data
        self._connection = connection

    def reply(self, obj):
        self._connection.send_text(json.dumps(obj))

    def __getitem__(self, key):
        return self.data[key]

    def get(self, key, default=None):
        return self.data.get(key, default)


class _WebSocket:
    GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"

    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()

    def handshake(self):
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = self.sock.recv(4096)
            if not chunk:
                return False
            request += chunk
        key = re.search(rb"^Sec-WebSocket-Key:\s*(\S+)\s*$", request, re.M | re.I)
        if not key:
            self.sock.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
            return False
        accept = base64.b64encode(hashlib.sha1(key.group(1) + self.GUID).digest())
        self.sock.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                          b"Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + b"\r\n\r\n")
        return True

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def frames(self):
        """Yields (opcode, payload) of whole messages; answers pings and closes itself."""
        message, message_opcode = b"", None
        while True:
            first, second = self._read(2)
            fin, opcode = first & 0x80, first & 0x0F
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            mask = self._read(4) if second & 0x80 else b"\0\0\0\0"
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(self._read(length)))
            if opcode == 0x8:
                self._send(0x8, payload[:2])
                return
            if opcode == 0x9:
                self._send(0xA, payload)
                continue
            if opcode == 0xA:
                continue
            if opcode != 0x0:
                message_opcode, message = opcode, b""
            message += payload
            if fin:
                yield message_opcode, message

    def _send(self, opcode, payload):
        n = len(payload)
        header = bytes([0x80 | opcode]) + (bytes([n]) if n < 126 else
                                           bytes([126]) + struct.pack(">H", n) if n < 65536 else
                                           bytes([127]) + struct.pack(">Q", n))
        with self.lock:
            self.sock.sendall(header + payload)

    def send_text(self, text):
        self._send(0x1, text.encode("utf-8"))


class ReportServer:
    """A WebSocket server on 127.0.0.1 that queues every JSON text message the pages send."""

    def __init__(self, port=REPORT_PORT):
        self.listener = socket.create_server(("127.0.0.1", port))
        self.messages = queue.Queue()
        self._backlog = []  # messages take() has looked at and left for later
        self._sockets = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            self._sockets.append(sock)
            threading.Thread(target=self._serve, args=(sock,), daemon=True).start()

    def _serve(self, sock):
        ws = _WebSocket(sock)
        try:
            if not ws.handshake():
                return
            for opcode, payload in ws.frames():
                if opcode == 0x1:
                    self.messages.put(Message(json.loads(payload.decode("utf-8")), ws))
        except (OSError, EOFError, ValueError):
            pass
        finally:
            sock.close()

    def next(self, kind, timeout=TIMEOUT, seen=None):
        """The next message whose "kind" is `kind`; messages of other kinds go to `seen`."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                message = self.messages.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"timed out after {timeout:.0f} s waiting for a {kind!r} message") from None
            if message.get("kind") == kind:
                return message
            if seen is not None:
                seen.append(message.data)

    def take(self, match, what, timeout=TIMEOUT):
        """The first message, in arrival order, for which match(message) is true; the others stay
        for later calls of take(). Use either take() or next() on one server, not both."""
        for i, message in enumerate(self._backlog):
            if match(message):
                return self._backlog.pop(i)
        deadline = time.monotonic() + timeout
        while True:
            try:
                message = self.messages.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}") from None
            if match(message):
                return message
            self._backlog.append(message)

    def pending(self, match):
        """Takes every message received so far for which match(message) is true, without waiting;
        the others stay for take()."""
        while True:
            try:
                self._backlog.append(self.messages.get_nowait())
            except queue.Empty:
                break
        found = [m.data for m in self._backlog if match(m)]
        self._backlog = [m for m in self._backlog if not match(m)]
        return found

    def drain(self):
        """Every message received so far."""
        out = []
        while True:
            try:
                out.append(self.messages.get_nowait().data)
            except queue.Empty:
                return out

    def close(self):
        self.listener.close()
        for sock in self._sockets:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()


class ConnectionCounter:
    """A TCP listener on 127.0.0.1 that counts the connections it gets and closes each at once."""

    def __init__(self, port):
        self.listener = socket.create_server(("127.0.0.1", port))
        self.listener.setblocking(False)
        self._count = 0
        self._lock = threading.Lock()
        self._closed = threading.Event()
        threading.Thread(target=self._run, daemon=True).start()

    def _accept_pending(self):
        with self._lock:
            while True:
                try:
                    sock, _ = self.listener.accept()
                except (BlockingIOError, OSError):
                    return
                self._count += 1
                sock.close()

    def _run(self):
        while not self._closed.is_set():
            try:
                select.select([self.listener], [], [], 0.2)
            except (OSError, ValueError):
                return
            self._accept_pending()

    def count(self):
        """Connections so far, including those the kernel has accepted but this thread has not."""
        self._accept_pending()
        return self._count

    def close(self):
        self._closed.set()
        with self._lock:
            self.listener.close()


class StaticServer:
    """A plain HTTP server on 127.0.0.1 that serves the files of one folder: the pages a test
    sends the main window to when they must not be the app's own content."""

    TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
             ".css": "text/css; charset=utf-8", ".png": "image/png"}

    def __init__(self, folder=WEB, port=REMOTE_PORT):
        import http.server

        root = folder
        types = self.TYPES

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                name = os.path.normpath(self.path.split("?")[0].split("#")[0]).lstrip("/")
                path = os.path.join(root, name)
                if name.startswith("..") or not os.path.isfile(path):
                    self.send_error(404)
                    return
                with open(path, "rb") as f:
                    body = f.read()
                self.send_response(200)
                self.send_header("Content-Type", types.get(os.path.splitext(path)[1], "application/octet-stream"))
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.origin = f"http://127.0.0.1:{port}"
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.httpd.daemon_threads = True
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class HostPage:
    """web/host.html in the program's main window, driven over the report socket: each request
    is answered by one "result" message (see web/host.js)."""

    def __init__(self, server, hello):
        self.server = server
        self._socket = hello._connection
        self.load = hello["load"]
        self.href = hello["href"]
        self._seq = 0

    @classmethod
    def open(cls, server, process, url="/host.html"):
        """Waits for the entry page's report, sends it to url and waits for that page."""
        try:
            server.take(lambda m: m.get("kind") == "report", "the entry page's report").reply({"navigate": url})
            return cls.wait(server)
        except AssertionError as error:
            status = "running" if process.running() else f"ended with status {process.popen.returncode}"
            raise AssertionError(f"{error} (program {status}):\n{process.stderr()}") from None

    @classmethod
    def wait(cls, server):
        """The next host page that says hello, e.g. after a navigation."""
        return cls(server, server.take(lambda m: m.get("kind") == "hello", "the host page"))

    def request(self, op, **fields):
        """Sends one request and returns its result message's data."""
        self._seq += 1
        seq = self._seq
        self._socket.send_text(json.dumps({"op": op, "seq": seq, **fields}))
        return self.server.take(lambda m: m.get("kind") == "result" and m.get("seq") == seq,
                                f"the page's answer to {op} {fields}").data

    def invoke(self, cmd, args=None):
        """(ok, value) of a bridge call: the resolved value, or the rejection reason."""
        result = self.request("invoke", cmd=cmd, args=args or {})
        return result["ok"], result["value"]

    def call(self, cmd, args=None):
        """The resolved value of a bridge call that must succeed."""
        ok, value = self.invoke(cmd, args)
        if not ok:
            raise AssertionError(f"{cmd} {args or {}} was rejected: {value!r}")
        return value

    def state(self):
        return self.request("state")["value"]

    def listen(self, event):
        result = self.request("listen", event=event)
        if not result["ok"]:
            raise AssertionError(f"listening to {event} was refused: {result['value']!r}")

    def next_event(self, event, timeout=TIMEOUT):
        return self.server.take(lambda m: m.get("kind") == "event" and m.get("event") == event,
                                f"the host event {event!r}", timeout).data

    def navigate(self, url):
        self.request("navigate", url=url)
        return HostPage.wait(self.server)
