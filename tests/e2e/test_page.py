"""The test pages in the end-to-end build: how they are served, and what the security policy lets
them do. The pages report over a WebSocket to ws://127.0.0.1:47810, so every report is also
proof that a WebSocket to a loopback "ws:" address is allowed.

One throw-away home, two runs of the program. The first run loads the entry page and is then
sent to each route of ROUTES in turn; the program is ended and started again, and the second run
loads the entry page with the local storage the first run left.
"""

import os
import unittest

import harness as h

# Paths with no file of their own that must be answered with the entry page.
ROUTES = ["/chat", "/index.html/", "/"]

# name in the page's report, port of its listener, whether the policy admits it
FETCHES = [
    ("service", h.SERVICE_PORT, True),
    ("content", h.CONTENT_PORT, True),
    ("outside", h.OUTSIDE_PORT, False),
]

# image source -> width it loads with, or None when it must not load as a picture
IMAGES = {
    "/logo.png": 96,
    "/logo%2Epng": 96,  # percent-encoded: decoded before the lookup
    "/LOGO.PNG": None,  # keys are case-sensitive: answered with the entry page, not a picture
}


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        binary = h.program("QUZ_E2E_APP_E2E")
        cls.server = h.ReportServer()
        cls.addClassCleanup(cls.server.close)
        cls.listeners = {}
        for name, port, _ in FETCHES:
            cls.listeners[name] = h.ConnectionCounter(port)
            cls.addClassCleanup(cls.listeners[name].close)
        cls.home = h.Home()
        cls.others = []  # violation messages, in arrival order

        first = h.Process(binary, cls.home)
        try:
            cls.entry = cls._report(first)
            cls.routes = {}
            previous = cls.entry
            for route in ROUTES:
                previous.reply({"navigate": route})
                previous = cls.routes[route] = cls._report(first)
            previous.reply({})
        finally:
            first.stop()

        second = h.Process(binary, cls.home)
        try:
            cls.restart = cls._report(second)
            cls.restart.reply({})
            # every load has reported, so every connection its probes made has been made
            cls.connections = {name: listener.count() for name, listener in cls.listeners.items()}
        finally:
            second.stop()
        cls.others += cls.server.drain()
        cls.reports = [cls.entry, *cls.routes.values(), cls.restart]

    @classmethod
    def _report(cls, process):
        try:
            return cls.server.next("report", seen=cls.others)
        except AssertionError:
            status = "running" if process.running() else f"ended with status {process.popen.returncode}"
            raise AssertionError(f"no report from the page (program {status}):\n{process.stderr()}") from None

    def violations(self, port):
        return [v for v in self.others if v.get("kind") == "violation" and f":{port}" in v.get("blocked", "")]

    def assert_entry_page(self, report):
        self.assertEqual(report["lang"], "zh-CN")
        self.assertEqual(report["title"], "砚澜助手")
        self.assertTrue(report["hasRoot"], "no element with id root")
        self.assertEqual(report["stylesheet"], "applied", "the stylesheet did not apply")

    def test_entry_page_opens_with_its_stylesheet_and_module_script(self):
        self.assertEqual(self.entry["path"], "/index.html")
        self.assert_entry_page(self.entry)

    def test_routes_without_a_file_are_answered_with_the_entry_page(self):
        for route in ROUTES:
            with self.subTest(route=route):
                self.assertEqual(self.routes[route]["path"], route)
                self.assert_entry_page(self.routes[route])

    def test_inline_script_is_refused_by_the_policy(self):
        refused = {v["path"] for v in self.others if v.get("kind") == "violation"
                   and v["directive"] in ("script-src", "script-src-elem") and v["blocked"] == "inline"}
        for report in self.reports:
            with self.subTest(path=report["path"]):
                self.assertFalse(report["inlineScriptRan"])
                self.assertIn(report["path"], refused, "no violation event for the inline script")

    def test_content_area_is_1000_by_680(self):
        self.assertEqual(self.entry["viewport"], [1000, 680])

    def test_fetch_reaches_only_the_service_and_content_hosts(self):
        for name, port, admitted in FETCHES:
            with self.subTest(host=name):
                if admitted:
                    # TLS then fails against the bare listener; what counts is that the request left
                    self.assertGreaterEqual(self.connections[name], len(self.reports),
                                            f"not every page load's fetch reached port {port}")
                    self.assertEqual(self.violations(port), [])
                else:
                    self.assertEqual(self.connections[name], 0, f"a fetch reached port {port}")
                    for report in self.reports:
                        self.assertFalse(report["fetch"][name]["ok"], report["fetch"][name])

    def test_websocket_to_loopback_raises_no_violation(self):
        self.assertEqual(self.violations(h.REPORT_PORT), [])

    def test_asset_lookups_from_the_page(self):
        for src, width in IMAGES.items():
            with self.subTest(src=src):
                image = self.entry["images"][src]
                if width is None:
                    self.assertFalse(image["loaded"], image)
                else:
                    self.assertEqual(image, {"loaded": True, "width": width})

    def test_local_storage_survives_a_restart(self):
        counts = [report["counter"] for report in self.reports]
        self.assertEqual(counts, list(range(1, len(counts) + 1)), "the page's counter in load order")
        data = os.path.join(self.home.xdg["XDG_DATA_HOME"], "com.quzassistant")
        self.assertTrue(os.path.isdir(data) and os.listdir(data), f"no website data in {data}")


if __name__ == "__main__":
    unittest.main()
