"""The page's trust boundary in the real program: who calls is the document that sent the
message, not the address the web view is loading; a call is read within limits before
anything else happens; only a real drop opens a dragged file; channels go with their page;
a picture of the table shown on its own runs no inline script; a stray "%" gets the entry
page; an unusable cache folder does not stop the start.

Each class starts the end-to-end program once in a throw-away home and sends its main window
to the bridge test page (web/bridge/).
"""

import http.server
import os
import queue
import re
import subprocess
import threading
import unittest

import bridge_support as b
import harness as h

# A loopback server of this module's own: the remote page whose load is redirected into the
# app's content.
REDIRECT_PORT = 47816
APP_PAGE = "app://localhost" + b.PAGE


def not_allowed(name):
    return f"Command {name} not allowed by the permission set"


def forbidden_path(path):
    return f"forbidden path: {path} is outside the allowed scope"


class RedirectServer:
    """Serves the web folder like harness.StaticServer, and answers /redirect with a 302 to
    the app's own page, once release() has been called."""

    def __init__(self, port=REDIRECT_PORT):
        self.released = threading.Event()
        self.asked = threading.Event()
        root, outer = h.WEB, self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path.startswith("/redirect"):
                    outer.asked.set()
                    outer.released.wait(h.TIMEOUT)
                    self.send_response(302)
                    self.send_header("Location", APP_PAGE)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                name = os.path.normpath(self.path.split("?")[0]).lstrip("/")
                path = os.path.join(root, name)
                if name.startswith("..") or not os.path.isfile(path):
                    self.send_error(404)
                    return
                with open(path, "rb") as f:
                    body = f.read()
                self.send_response(200)
                self.send_header("Content-Type", h.StaticServer.TYPES.get(os.path.splitext(path)[1],
                                                                          "application/octet-stream"))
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

    def release(self):
        self.released.set()

    def close(self):
        self.released.set()
        self.httpd.shutdown()
        self.httpd.server_close()


class TrustTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = h.Home()
        cls.app = b.BridgeApp(cls.home)
        cls.addClassCleanup(cls.app.close)
        cls.page = cls.app.page

    def goto(self, page, url):
        """The bridge page at url, after `page` has navigated there."""
        page.request("navigate", url=url)
        return b.BridgePage.wait(self.app.server)

    def flood_reports(self, until, what):
        """Takes the page's flood reports until until(report) holds; returns that report."""
        last = None
        while True:
            try:
                report = self.app.server.take(lambda m: m.get("kind") == "flood", what).data
            except AssertionError as e:
                process = self.app.process
                status = "running" if process.running() else f"ended with status {process.popen.returncode}"
                raise AssertionError(f"{e}; the last report: {last}; the program is {status}:\n"
                                     f"{process.stderr()}") from None
            if until(report):
                return report
            last = report


class RedirectRaceTest(TrustTestCase):
    """A remote page whose own navigation is redirected to the app's content keeps running
    until the app's page is committed: all that while its calls are its own, never the app's."""

    def test_a_remote_page_being_redirected_into_the_app_is_never_admitted(self):
        # The flood from the app's own page: every call is admitted and writes its file.
        own = os.path.join(self.home.path, "own")
        os.makedirs(own)
        calls = 3000
        self.page.request("flood", folder=own, calls=calls)
        done = self.flood_reports(lambda r: r["phase"] == "done", "the app page's flood to end")
        self.assertEqual((done["admitted"], done["refused"]), (calls, 0), done)
        self.assertEqual(len(os.listdir(own)), calls)

        server = RedirectServer()
        self.addCleanup(server.close)
        folder = os.path.join(self.home.path, "race")
        os.makedirs(folder)
        remote = self.goto(self.page, server.origin + b.PAGE)
        self.assertEqual(remote.href, server.origin + b.PAGE)

        # The same flood from a remote page goes on while its navigation waits for the server,
        # and after the server's answer, until the page is replaced.
        remote.request("flood", folder=folder, calls=0, navigateAfter=500, to="/redirect")
        self.flood_reports(lambda r: r["phase"] == "navigating", "the remote page to start navigating")
        self.assertTrue(server.asked.wait(h.TIMEOUT), "the navigation did not reach the server")
        during = self.flood_reports(lambda r: r["answeredSinceNavigating"] >= 3000,
                                    "thousands of calls answered during the navigation")
        self.assertEqual(during["admitted"], 0, during)
        server.release()
        leaving = self.flood_reports(lambda r: r["phase"] == "leaving", "the remote page to go")
        self.assertEqual(leaving["admitted"], 0, f"the remote page's calls were admitted: {leaving}")
        self.assertGreater(leaving["answeredSinceNavigating"], during["answeredSinceNavigating"])
        self.assertEqual(os.listdir(folder), [], "the remote page wrote into the home folder")
        self.assertTrue(self.app.process.running())


class CallLimitsTest(TrustTestCase):
    """A call is read within limits before anything is copied or decided."""

    NESTING = 100000

    def assert_nested_call_refused(self, page):
        result = page.request("raw_invoke", cmd="plugin:app|version", nesting=self.NESTING, timeout=20000)
        self.assertTrue(self.app.process.running(),
                        f"the program ended with status {self.app.process.popen.returncode}")
        self.assertEqual((result["ok"], result["value"]),
                         (False, "invalid call: its arguments nest deeper than 128 levels"))

    def test_deeply_nested_arguments_are_refused_and_the_program_keeps_running(self):
        self.assert_nested_call_refused(self.page)
        self.assertEqual(self.page.call("plugin:path|basename", {"path": "/a/b.txt"}), "b.txt")

        remote_server = h.StaticServer(h.WEB, b.REMOTE_PORT)
        self.addCleanup(remote_server.close)
        remote = self.goto(self.page, remote_server.origin + b.PAGE)
        self.assert_nested_call_refused(remote)
        ok, value = remote.invoke_watching(self.app.process, "plugin:app|version")
        self.assertEqual((ok, value), (False, not_allowed("plugin:app|version")))


class ChannelAfterItsPageTest(TrustTestCase):
    """A channel belongs to the document that made it: after that document has gone, what is
    sent on it reaches nobody, least of all a callback of the page that came after."""

    def test_a_channel_of_a_page_that_has_gone_delivers_nothing(self):
        if not any(n.startswith("org.kde.StatusNotifierItem-")
                   for n in h.gdbus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus.ListNames")[0]):
            self.skipTest("the program has no tray icon on the bus")
        old = self.page.request("channel", cmd="plugin:tray|new", args={"options": {"id": "trust-old"}},
                                key="handler", tag="old")
        self.assertTrue(old["ok"], old["value"])
        # The page goes; the next one holds callbacks whose ids the old channel's may be.
        page = self.goto(self.page, b.PAGE)
        caught = page.request("catch_callbacks", count=50)
        self.assertTrue(caught["ok"], caught["value"])
        new = page.request("channel", cmd="plugin:tray|new", args={"options": {"id": "trust-new"}},
                           key="handler", tag="new")
        self.assertTrue(new["ok"], new["value"])
        try:
            old_item = self.find_tray("trust-old")
            new_item = self.find_tray("trust-new")
            for _ in range(3):
                h.gdbus_call(*old_item, "org.kde.StatusNotifierItem.Activate", "1", "1")
            # Delivered after the old item's clicks, in the order sent: once it is here, so
            # would be anything the old channel still delivered.
            h.gdbus_call(*new_item, "org.kde.StatusNotifierItem.Activate", "1", "1")
            message = self.app.server.take(lambda m: m.get("kind") == "channel" and m.get("tag") == "new",
                                           "the new page's own tray click")["message"]
            self.assertEqual(message["id"], "trust-new")
            self.assertEqual(self.app.server.pending(lambda m: m.get("kind") == "stray"), [],
                             "the old page's channel reached a callback of the new page")
            self.assertEqual(self.app.server.pending(lambda m: m.get("kind") == "channel" and m.get("tag") == "old"),
                             [])
        finally:
            page.invoke("plugin:tray|remove_by_id", {"id": "trust-old"})
            page.invoke("plugin:tray|remove_by_id", {"id": "trust-new"})

    def find_tray(self, tray_id):
        prefix = f"org.kde.StatusNotifierItem-{self.app.process.pid}-"
        names = h.gdbus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames")[0]
        for name in (n for n in names if n.startswith(prefix)):
            text = h.run("gdbus", "introspect", "--session", "--dest", name, "--object-path", "/", "--recurse")
            for path in re.findall(r"^\s*node (/\S*)", text, re.M) or ["/"]:
                try:
                    if h.get_property(name, path, "org.kde.StatusNotifierItem", "Id") == tray_id:
                        return name, path
                except AssertionError:
                    continue
        raise AssertionError(f"no tray item with the id {tray_id} on the bus")


class AddressTest(TrustTestCase):
    """Request addresses are read leniently; the asset resolution decides."""

    def test_a_stray_percent_sign_gets_the_entry_page(self):
        page = self.page
        for url, path in (("/search?q=50%", "/search"), ("/100%", "/100%"), ("/%zz/%", "/%zz/%")):
            with self.subTest(url=url):
                page.request("navigate", url=url)
                # The entry page (web/index.html) reports each load of its own.
                report = self.app.server.take(lambda m: m.get("kind") == "report", f"the entry page at {url}")
                self.assertEqual(report["path"], path)
                report.reply({"navigate": b.PAGE})
                page = b.BridgePage.wait(self.app.server)


class ScriptedPictureTest(TrustTestCase):
    """An SVG of the table shown on its own runs under the policy, and is no app page."""

    def test_a_scripted_svg_runs_no_inline_script_and_is_refused_every_call(self):
        self.page.request("navigate", url="/bridge/scripted.svg")
        report = self.app.server.take(lambda m: m.get("kind") == "svg", "the picture's own script").data
        self.assertFalse(report["inlineRan"], "the picture's inline script ran: it had no policy")
        # The bridge object may be there, as it is for a remote page; no call gets through it.
        if report["hasBridge"]:
            self.assertEqual(report["call"], {"ok": False, "value": not_allowed("plugin:app|version")})


class DragTest(TrustTestCase):
    """Files dragged from another program: only a real drop reports them and opens them."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for event in ("vantle://drag-enter", "vantle://drag-leave", "vantle://drag-drop"):
            result = cls.page.request("listen", event=event)
            if not result["ok"]:
                raise AssertionError(f"listening to {event} was refused: {result['value']!r}")

    def hidden_file(self, name, text):
        folder = os.path.join(self.home.path, "." + name.replace(".", "-"))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def event(self, name, what):
        return self.app.server.take(lambda m: m.get("kind") == "event" and m.get("event") == name, what).data

    def drag(self, path, drop):
        """Drags `path` from the drag source onto the middle of the window, then drops it there
        or takes it back over the source and lets go there."""
        source = subprocess.Popen([h.program("QUZ_E2E_DRAG_SOURCE"), path], env=self.home.env(),
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        said = queue.Queue()
        threading.Thread(target=lambda: [said.put(line.strip()) for line in iter(source.stdout.readline, b"")],
                         daemon=True).start()

        def next_line(what):
            try:
                return said.get(timeout=h.TIMEOUT)
            except queue.Empty:
                raise AssertionError(f"timed out waiting for the drag source's {what}") from None
        try:
            ready = next_line("window").decode().split()
            self.assertEqual(ready[0], "ready", ready)
            x, y, width, height = h.geometry(self.app.window)
            h.run("xdotool", "mousemove", "--sync", "60", "60", "mousedown", "1")
            for step in range(1, 6):
                h.run("xdotool", "mousemove", "--sync", str(60 + step * 4), str(60 + step * 4))
            self.assertEqual(next_line("drag"), b"drag-begin")
            for fx, fy in ((0.3, 0.3), (0.45, 0.45), (0.5, 0.5)):
                h.run("xdotool", "mousemove", "--sync", str(x + int(width * fx)), str(y + int(height * fy)))
            self.event("vantle://drag-enter", "the drag to enter the page")
            if not drop:
                for fx, fy in ((0.2, 0.2), (0.0, 0.0)):
                    h.run("xdotool", "mousemove", "--sync", str(x + int(width * fx)), str(y + int(height * fy)))
                h.run("xdotool", "mousemove", "--sync", "50", "50")
                self.event("vantle://drag-leave", "the drag to leave the page")
            h.run("xdotool", "mouseup", "1")
            self.assertEqual(next_line("drag's end"), b"drag-end")
        finally:
            source.terminate()
            source.wait()

    def test_a_drag_released_over_its_source_drops_nothing(self):
        first = self.hidden_file("first.txt", "first")
        taken_back = self.hidden_file("taken-back.txt", "taken back")
        last = self.hidden_file("last.txt", "last")

        self.drag(first, drop=True)
        self.assertEqual(self.event("vantle://drag-drop", "the first drop")["payload"]["paths"], [first])
        self.assertEqual(self.page.call("plugin:fs|read_text_file", {"path": first}), "first")

        # After one drop, a drag that is taken back is no drop...
        self.drag(taken_back, drop=False)
        # ...which the next real drop shows: its drop is the next one reported.
        self.drag(last, drop=True)
        self.assertEqual(self.event("vantle://drag-drop", "the last drop")["payload"]["paths"], [last])
        ok, value = self.page.invoke("plugin:fs|read_text_file", {"path": taken_back})
        self.assertEqual((ok, value), (False, forbidden_path(taken_back)), "a file taken back became readable")
        self.assertEqual(self.page.call("plugin:fs|read_text_file", {"path": last}), "last")

    def test_a_dropped_name_that_is_not_utf8_keeps_the_program_running(self):
        folder = os.path.join(self.home.path, "drops")
        os.makedirs(folder, exist_ok=True)
        raw = os.path.join(os.fsencode(folder), b"bad-\xff\xfe-name.txt")
        with open(raw, "wb") as f:
            f.write(b"bytes")
        self.drag(os.fsdecode(raw), drop=True)
        paths = self.event("vantle://drag-drop", "the drop of a file whose name is not UTF-8")["payload"]["paths"]
        self.assertEqual(paths, [os.path.join(folder, "bad-\ufffd\ufffd-name.txt")])
        self.assertTrue(self.app.process.running())
        self.assertEqual(self.page.call("plugin:path|basename", {"path": "/a/b.txt"}), "b.txt")


class UnusableCacheTest(unittest.TestCase):
    """A cache folder that cannot be made: the content rules go to a private temporary folder
    and the program starts all the same."""

    def test_the_program_starts_with_an_unusable_cache_folder(self):
        home = h.Home()
        blocker = os.path.join(home.path, "cache-is-a-file")
        with open(blocker, "w", encoding="utf-8") as f:
            f.write("not a folder")
        home.xdg["XDG_CACHE_HOME"] = blocker
        app = b.BridgeApp(home)
        self.addCleanup(app.close)
        self.assertEqual(app.page.href, APP_PAGE)
        self.assertEqual(app.page.call("plugin:path|basename", {"path": "/a/b.txt"}), "b.txt")
        # The rules still hold: a fetch to an address the policy does not name is refused.
        # (the report server answers plain HTTP requests: only the rules keep the fetch away)
        result = app.page.request("fetch", url=f"http://127.0.0.1:{h.REPORT_PORT}/")
        self.assertFalse(result["ok"], result["value"])


if __name__ == "__main__":
    unittest.main()
