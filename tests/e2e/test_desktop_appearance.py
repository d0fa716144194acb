"""The desktop's light or dark appearance: the desktop portal's colour-scheme preference, else
GNOME's, at start and when it changes. The menu bar takes GTK's dark variant, the page's
prefers-color-scheme matches, and the page hears vantle://theme-change on every change."""

import os
import subprocess
import unittest

import desktop_support as d
import harness as h

NO_PREFERENCE, PREFER_DARK, PREFER_LIGHT = 0, 1, 2


class Portal:
    """e2e_portal_settings: the desktop portal's settings with the colour scheme the test sets."""

    def __init__(self, home, scheme):
        self.log = os.path.join(home.path, "portal.log")
        with open(self.log, "wb") as out:
            self.popen = subprocess.Popen([h.program("QUZ_E2E_PORTAL_SETTINGS"), str(scheme)], stdin=subprocess.PIPE,
                                          stdout=out, stderr=subprocess.STDOUT, env=home.env(), text=True)
        h.wait_for(lambda: "ready" in self.lines() or self.popen.poll() is not None, "the portal to own its name")
        if self.popen.poll() is not None:
            raise AssertionError(f"the portal did not start: {self.lines()}")

    def lines(self):
        with open(self.log, encoding="utf-8") as f:
            return f.read().splitlines()

    def set(self, scheme):
        before = self.lines().count(f"changed {scheme}")
        self.popen.stdin.write(f"set {scheme}\n")
        self.popen.stdin.flush()
        h.wait_for(lambda: self.lines().count(f"changed {scheme}") > before, "the portal to announce the change")

    def stop(self):
        self.popen.stdin.close()
        self.popen.terminate()
        self.popen.wait(h.TIMEOUT)


def menu_bar_brightness(window, page):
    """Mean brightness, 0 (black) to 1 (white), of the menu bar between GTK's frame and the page."""
    frame = d.Frame(window, page.request("layout")["viewport"])
    height = frame.page_y - frame.y - frame.border
    path = h.artifact_path("menu-bar.png")
    h.run("import", "-window", str(window), "-crop",
          f"{frame.width - 2 * frame.border}x{height}+{frame.border}+{frame.border}", path)
    return float(h.run("convert", path, "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"))


class AppearanceCase(unittest.TestCase):
    """The program with the desktop page, started in a home the subclass prepares."""

    env = {}

    @classmethod
    def start(cls):
        cls.server = d.report_server(cls)
        cls.app = h.Process(h.program("QUZ_E2E_APP_E2E"), cls.home, env=cls.env)
        cls.addClassCleanup(cls.app.stop)
        cls.window = h.wait_for_window(cls.app)
        cls.page = d.DesktopPage(cls.server, cls.app)
        cls.page.host.listen("vantle://theme-change")

    def assert_appearance(self, dark):
        theme = "dark" if dark else "light"
        h.wait_for(lambda: self.page.request("dark") == dark, f"prefers-color-scheme: {theme}")
        self.assertEqual(self.page.host.call("plugin:window|theme"), theme)
        h.wait_for(lambda: (menu_bar_brightness(self.window, self.page) < 0.5) == dark,
                   f"the menu bar to be {theme}")

    def next_theme_change(self):
        return self.page.host.next_event("vantle://theme-change")["payload"]


class PortalTest(AppearanceCase):
    @classmethod
    def setUpClass(cls):
        cls.home = h.Home()
        cls.portal = Portal(cls.home, PREFER_DARK)
        cls.addClassCleanup(cls.portal.stop)
        cls.start()

    def setUp(self):
        self.addCleanup(self.back_to_dark)

    def back_to_dark(self):
        self.portal.set(PREFER_DARK)
        h.wait_for(lambda: self.page.host.call("plugin:window|theme") == "dark", "the dark appearance again")
        self.server.pending(lambda m: m.get("kind") == "event")

    def test_dark_from_the_start(self):
        self.assertIn("read Read", self.portal.lines())
        self.assertTrue(self.page.dark, "the page began with prefers-color-scheme: light")
        self.assert_appearance(dark=True)

    def test_follows_every_change(self):
        for scheme, theme in ((PREFER_LIGHT, "light"), (PREFER_DARK, "dark"), (NO_PREFERENCE, "light")):
            with self.subTest(theme=theme, scheme=scheme):
                self.portal.set(scheme)
                self.assertEqual(self.next_theme_change(), theme)
                self.assert_appearance(dark=theme == "dark")

    def test_a_change_that_keeps_the_appearance_sends_no_event(self):
        self.portal.set(PREFER_LIGHT)
        self.assertEqual(self.next_theme_change(), "light")
        self.portal.set(NO_PREFERENCE)  # light still
        self.portal.set(PREFER_DARK)
        self.assertEqual(self.next_theme_change(), "dark", "an event came for a change that kept it light")


class GnomeSettingTest(AppearanceCase):
    """No portal on the bus: GNOME's own setting, here in GSettings' key-file store."""

    env = {"GSETTINGS_BACKEND": "keyfile"}

    @classmethod
    def setUpClass(cls):
        cls.home = h.Home()
        cls.keyfile = os.path.join(cls.home.xdg["XDG_CONFIG_HOME"], "glib-2.0", "settings", "keyfile")
        os.makedirs(os.path.dirname(cls.keyfile))
        cls.write("prefer-dark")
        cls.start()

    @classmethod
    def write(cls, scheme):
        with open(cls.keyfile + ".new", "w", encoding="utf-8") as f:
            f.write(f"[org/gnome/desktop/interface]\ncolor-scheme='{scheme}'\n")
        os.replace(cls.keyfile + ".new", cls.keyfile)

    def test_follows_gnome_at_start_and_on_change(self):
        self.assertFalse(h.name_has_owner("org.freedesktop.portal.Desktop"))
        self.assertTrue(self.page.dark, "the page began with prefers-color-scheme: light")
        self.assert_appearance(dark=True)
        for scheme, theme in (("prefer-light", "light"), ("prefer-dark", "dark"), ("default", "light")):
            with self.subTest(scheme):
                self.write(scheme)
                self.assertEqual(self.next_theme_change(), theme)
                self.assert_appearance(dark=theme == "dark")


if __name__ == "__main__":
    unittest.main()
