"""The program around its window as a desktop sees it: one About box however often About is
chosen, a second launch that brings the window back whatever its arguments, and the tray icon
offered by name from the program's own icon folder as well as as a picture."""

import os
import unittest
import xml.etree.ElementTree as ElementTree

import desktop_support as d
import harness as h
import test_menu_bar as menus

Atspi = menus.Atspi
ABOUT = "关于砚澜助手"
SYMBOLIC = "com.quzassistant-symbolic"
QUICK = min(h.TIMEOUT, 5)

# arguments of a second launch -> what they are to GLib
SECOND_LAUNCHES = [
    (["--gapplication-service"], "GLib's own option"),
    (["--gapplication-replace", "--gapplication-app-id=org.example.other"], "GLib's options of other programs"),
    (["--no-such-option", "-x", "value"], "unknown options"),
    (["--help"], "help"),
    (["--", "file.txt"], "an end of options and a file"),
]


class ShellTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = d.report_server(cls)
        cls.binary = h.program("QUZ_E2E_APP_E2E")
        cls.home = h.Home()
        # GTK reaches the accessibility bus only when it is not told to stay away from it
        cls.app = h.Process(cls.binary, cls.home, env={"NO_AT_BRIDGE": "0"})
        cls.addClassCleanup(cls.app.stop)
        cls.window = h.wait_for_window(cls.app)
        cls.page = d.DesktopPage(cls.server, cls.app)
        # as the program offers it, before a test gives it a picture of the page's
        cls.tray_at_start = {prop: cls.tray(prop) for prop in ("IconName", "IconThemePath", "IconPixmap")}

    @classmethod
    def tray(cls, prop):
        return h.get_property(h.tray_name(cls.app), "/StatusNotifierItem", "org.kde.StatusNotifierItem", prop)

    # ---- About ----

    def menu_items(self, label):
        accessible = h.wait_for(lambda: menus.application(self.app.pid), "the program in the accessibility tree")
        bar = h.wait_for(lambda: menus.find(accessible, Atspi.Role.MENU_BAR), "the menu bar")
        return [item for _, items in menus.read_menu_bar(bar) for item in items if item.label == label]

    def choose(self, item):
        self.assertIn("click", item.actions)
        self.assertTrue(item.accessible.do_action(item.actions.index("click")))

    def about_boxes(self):
        return [w for w in h.visible_windows() if w != self.window]

    def test_choosing_about_again_brings_the_open_box_forward(self):
        spy = h.MapSpy()
        self.addCleanup(spy.close)
        both = self.menu_items(ABOUT)
        self.assertEqual(len(both), 2, "an About item in 砚澜助手 and in 帮助")
        # a choice of 新建对话 after them tells when the menu has acted on them
        self.page.host.call("set_new_chat_enabled", {"enabled": True})
        self.page.host.listen("menu-new-chat")
        [new_chat] = self.menu_items(menus.NEW_CHAT)

        self.choose(both[0])
        [box] = h.wait_for(self.about_boxes, "the About box")
        self.page.host.call("plugin:window|set_focus")
        h.wait_for(lambda: h.focused_window() == self.window, "the main window to take the focus back")
        for item in (both[1], both[0]):
            self.choose(item)
        self.choose(new_chat)
        self.page.host.next_event("menu-new-chat")
        self.assertEqual(self.about_boxes(), [box])
        self.assertEqual([int(w, 16) for w in spy.maps()], [box], "another window was mapped")
        h.wait_for(lambda: h.focused_window() == box, "the About box to come forward with the focus")

        # closed (Escape, in the box with the focus), it opens afresh the next time
        h.press("Escape")
        h.wait_for(lambda: not self.about_boxes(), "the About box to close")
        self.choose(both[1])
        [again] = h.wait_for(self.about_boxes, "a new About box")
        self.choose(both[0])  # brought forward, with the focus, it closes on Escape
        h.wait_for(lambda: h.focused_window() == again, "the new About box to take the focus")
        h.press("Escape")
        h.wait_for(lambda: not self.about_boxes(), "the About box to close")

    # ---- second launch ----

    def test_a_second_launch_shows_the_window_whatever_its_arguments(self):
        for args, what in SECOND_LAUNCHES:
            with self.subTest(what, args=args):
                self.page.host.call("hide_main_window")
                h.wait_hidden(self.window)
                second = h.Process(self.binary, self.home, args, name="second")
                self.addCleanup(second.stop)
                self.assertEqual(second.wait(), 0, second.stderr())
                h.wait_shown(self.window, "the second launch to show the window", timeout=QUICK)
                self.assertEqual(h.processes_of(self.binary, self.home), [self.app.pid])
                self.assertTrue(self.app.running())

    # ---- the tray icon ----

    def test_the_tray_icon_by_name_from_the_programs_own_icon_folder(self):
        start = self.tray_at_start
        self.assertEqual(start["IconName"], SYMBOLIC)
        folder = start["IconThemePath"]
        self.assertTrue(os.path.isabs(folder), folder)
        self.assertEqual(folder, os.path.join(os.path.dirname(self.binary), "share", "icons"))
        svg = ElementTree.parse(os.path.join(folder, "hicolor", "symbolic", "apps", SYMBOLIC + ".svg")).getroot()
        self.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")
        self.assertEqual(svg.get("viewBox"), "0 0 16 16")
        # the picture stays for hosts that show pictures only
        [(width, height, pixels)] = start["IconPixmap"]
        self.assertEqual((width, height, len(pixels)), (44, 44, 44 * 44 * 4))

    def test_a_picture_of_the_page_replaces_the_named_icon(self):
        rid = self.page.host.call("plugin:tray|get_by_id", {"id": "main-tray"})
        with open(os.path.join(h.WEB, "logo.png"), "rb") as f:
            picture = list(f.read())
        self.page.host.call("plugin:tray|set_icon", {"rid": rid, "value": picture})
        self.assertEqual(self.tray("IconName"), "")
        self.assertEqual(self.tray("IconThemePath"), "")
        [(width, height, _)] = self.tray("IconPixmap")
        self.assertNotEqual((width, height), (44, 44))


if __name__ == "__main__":
    unittest.main()
