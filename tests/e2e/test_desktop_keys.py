"""Keys go to the page first: the page receives the keydown of the menu's accelerators, and a
menu item acts only on a key the page does not cancel. The editing keys keep working in text
fields, once each."""

import subprocess
import unittest

import desktop_support as d
import harness as h

QUICK = min(h.TIMEOUT, 5)


def clipboard():
    return subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, text=True,
                          timeout=h.TIMEOUT).stdout


def set_clipboard(text):
    # xclip stays to serve the selection until another program takes it
    owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-i", "-quiet"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
    owner.stdin.write(text)
    owner.stdin.close()
    h.wait_for(lambda: clipboard() == text, "the clipboard to hold the text")
    return owner


class KeysTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = d.report_server(cls)
        cls.home = h.Home()
        wm = d.WindowManager(cls.home)  # full screen is the window manager's
        cls.addClassCleanup(wm.stop)
        cls.app = h.Process(h.program("QUZ_E2E_APP_E2E"), cls.home)
        cls.addClassCleanup(cls.app.stop)
        cls.window = h.wait_for_window(cls.app)
        cls.page = d.DesktopPage(cls.server, cls.app)

    def setUp(self):
        self.page.request("cancel", keys=[])
        if self.page.host.call("plugin:window|is_fullscreen"):
            h.press("F11")
            h.wait_for(lambda: not self.page.host.call("plugin:window|is_fullscreen"), "full screen to end")
            h.wait_for(lambda: self.page.request("layout")["viewport"] == list(d.CONTENT), "the page at its size")
        if not (h.is_viewable(self.window) and h.focused_window() == self.window):
            self.page.host.call("show_main_window")
            h.wait_shown(self.window)
        self.page.request("focus", id="")
        self.page.drop("keydown")

    def key(self, keys, key, ctrl):
        """Presses keys and returns the page's keydown report of `key`."""
        h.press(keys)
        return self.page.next("keydown", f"the page's keydown of {keys}",
                              lambda m: m["key"].lower() == key.lower() and m["ctrl"] == ctrl)

    def visible(self):
        # answered after the host has handled what the page's key left for the menu
        return self.page.host.call("plugin:window|is_visible")

    def test_the_page_receives_the_accelerators(self):
        for keys, key, ctrl in (("ctrl+a", "a", True), ("ctrl+w", "w", True), ("F11", "F11", False)):
            with self.subTest(keys):
                self.setUp()
                self.page.request("cancel", keys=["Control+a", "Control+w", "F11"])
                report = self.key(keys, key, ctrl)
                self.assertTrue(report["cancelled"])

    def test_ctrl_w_cancelled_keeps_the_window_and_left_alone_hides_it(self):
        self.page.request("cancel", keys=["Control+w"])
        self.key("ctrl+w", "w", True)
        self.assertTrue(self.visible(), "the window hid, though the page cancelled Ctrl+W")
        self.assertTrue(h.is_viewable(self.window))

        self.page.request("cancel", keys=[])
        self.assertFalse(self.key("ctrl+w", "w", True)["cancelled"])
        h.wait_hidden(self.window, "Ctrl+W to hide the window", timeout=QUICK)
        self.assertFalse(self.visible())

    def test_f11_cancelled_stays_windowed_and_left_alone_goes_full_screen(self):
        self.page.request("cancel", keys=["F11"])
        self.key("F11", "F11", False)
        self.assertTrue(self.visible())
        self.assertFalse(self.page.host.call("plugin:window|is_fullscreen"))

        self.page.request("cancel", keys=[])
        self.key("F11", "F11", False)
        h.wait_for(lambda: self.page.host.call("plugin:window|is_fullscreen"), "F11 to go full screen",
                   timeout=QUICK)
        self.assertEqual(h.geometry(self.window), (0, 0, *h.SCREEN))

    def test_f10_opens_the_menu_bar_after_the_page_leaves_it_alone(self):
        spy = h.MapSpy()
        self.addCleanup(spy.close)
        self.page.request("cancel", keys=["F10"])
        self.key("F10", "F10", False)
        self.page.settle()
        self.assertEqual(spy.maps(), [], "a menu opened, though the page cancelled F10")

        self.page.request("cancel", keys=[])
        self.key("F10", "F10", False)
        h.wait_for(spy.maps, "F10 to open the first menu of the menu bar", timeout=QUICK)
        h.press("Escape")
        h.press("Escape")

    def test_ctrl_a_selects_the_page_unless_cancelled(self):
        self.page.request("cancel", keys=["Control+a"])
        self.key("ctrl+a", "a", True)
        self.page.settle()
        self.assertEqual(self.page.request("selection"), "")

        self.page.request("cancel", keys=[])
        self.key("ctrl+a", "a", True)
        selected = h.wait_for(lambda: self.page.request("selection"), "the page's text to be selected")
        self.assertIn("桌面行为测试页", selected)

    def test_editing_keys_in_a_text_field_act_once(self):
        text = "粘贴的文字"
        owner = set_clipboard(text)
        self.addCleanup(owner.kill)
        layout = self.page.request("layout")
        d.pointer("mousemove", *d.Frame(self.window, layout["viewport"]).point(layout["field"]))
        d.pointer("click", 1)
        h.wait_for(lambda: self.page.request("focus_of") == "field", "the field to take the focus")

        self.assertEqual(self.key("ctrl+v", "v", True)["target"], "field")
        h.wait_for(lambda: self.page.request("field")["value"], "the paste")
        self.page.settle()
        self.assertEqual(self.page.request("field")["value"], text, "pasted other than once")

        self.key("ctrl+a", "a", True)
        h.wait_for(lambda: self.page.request("field") == {"value": text, "start": 0, "end": len(text)},
                   "the field's text to be selected")
        self.key("ctrl+x", "x", True)
        h.wait_for(lambda: self.page.request("field")["value"] == "", "the cut")
        h.wait_for(lambda: clipboard() == text, "the cut text on the clipboard")

        self.key("ctrl+z", "z", True)
        h.wait_for(lambda: self.page.request("field")["value"] == text, "the undo")


if __name__ == "__main__":
    unittest.main()
