"""Hiding the main window and bringing it back. A close request hides the window instead of
closing it, the page in it keeps running with everything it holds in memory, and the program
with its tray item stays; only quitting ends it."""

import unittest

import harness as h

CONTENT_WIDTH, CONTENT_HEIGHT = 1000, 680  # the page's size; the menu bar comes on top of it
# Centre of our close button in the area under the menu bar: 12 across, at (8, 6) before set-up
# moves it by +10,+10.
CLOSE_BUTTON = (24, 22)
# Showing or hiding a window that exists takes well under a second.
QUICK = min(h.TIMEOUT, 5)


def click_close_button(test):
    # the page and the menu bar above it lie inside the frame GTK draws, equal on every side
    _, _, width, height = h.geometry(test.window)
    frame = (width - CONTENT_WIDTH) // 2
    menu_bar = height - CONTENT_HEIGHT - 2 * frame
    h.click(test.window, frame + CLOSE_BUTTON[0], frame + menu_bar + CLOSE_BUTTON[1])


def hide_command(test):
    # the second call finds the window hidden already
    test.assertEqual([test.page.invoke("hide_main_window") for _ in range(2)], [(True, None)] * 2)


def second_launch(test):
    second = h.Process(test.binary, test.home, name="second")
    test.addCleanup(second.stop)
    test.assertEqual(second.wait(), 0, second.stderr())
    test.assertEqual(h.processes_of(test.binary, test.home), [test.app.pid])


HIDE = {
    "the close button": click_close_button,
    "Ctrl+W": lambda test: h.press("ctrl+w"),
    "Ctrl+H": lambda test: h.press("ctrl+h"),
    "hide_main_window": hide_command,
}

SHOW = {
    "a tray click": lambda test: h.tray_call(test.app, "Activate", "0", "0"),
    "reopen": lambda test: h.gdbus_call("com.quzassistant", "/com/quzassistant",
                                        "org.freedesktop.Application.Activate", "{}"),
    "a second launch": second_launch,
    "show_main_window": lambda test: test.assertEqual(test.page.invoke("show_main_window"), (True, None)),
}


class HideAndShowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = h.ReportServer()
        cls.addClassCleanup(cls.server.close)
        cls.binary = h.program("QUZ_E2E_APP_E2E")
        cls.home = h.Home()
        cls.app = h.Process(cls.binary, cls.home)
        cls.addClassCleanup(cls.app.stop)
        cls.window = h.wait_for_window(cls.app)
        cls.page = h.HostPage.open(cls.server, cls.app)

    def make_shown(self):
        """Each case starts from a shown window with the focus, whatever the one before left."""
        if not (h.is_viewable(self.window) and h.focused_window() == self.window):
            self.assertEqual(self.page.invoke("show_main_window"), (True, None))
            h.wait_shown(self.window)

    def hide(self, how):
        HIDE[how](self)
        h.wait_hidden(self.window, f"{how} to hide the window", timeout=QUICK)
        self.assertTrue(self.app.running(), f"the program ended:\n{self.app.stderr()}")
        self.assertTrue(h.name_has_owner(h.tray_name(self.app)), "the tray item went away")

    def test_hidden_window_comes_back_with_the_same_page(self):
        for hide in HIDE:
            for show in SHOW:
                with self.subTest(hide=hide, show=show):
                    self.make_shown()
                    place = h.geometry(self.window)
                    counter = self.page.request("bump")["value"]
                    self.hide(hide)
                    SHOW[show](self)
                    h.wait_shown(self.window, f"{show} to show the window with the focus", timeout=QUICK)
                    self.assertEqual(h.geometry(self.window), place, "the window came back elsewhere")
                    state = self.page.state()
                    self.assertEqual((state["load"], state["counter"]), (self.page.load, counter),
                                     "the page was loaded again or lost what it held")

    def test_show_main_window_on_a_shown_window_keeps_it_shown(self):
        self.make_shown()
        self.assertEqual(self.page.invoke("show_main_window"), (True, None))
        self.assertTrue(h.is_viewable(self.window))
        self.assertEqual(h.focused_window(), self.window)

    def test_right_and_middle_tray_clicks_leave_the_window_hidden(self):
        self.make_shown()
        self.hide("hide_main_window")
        for method in ("ContextMenu", "SecondaryActivate"):
            with self.subTest(method=method):
                h.tray_call(self.app, method, "0", "0")
                # the tray handler has run on the main thread before the page's next call is
                # answered there
                self.assertEqual(self.page.invoke("plugin:window|is_visible"), (True, False))
                self.assertFalse(h.is_viewable(self.window))


class QuitTest(unittest.TestCase):
    def test_ctrl_q_ends_the_program_with_status_0(self):
        app = h.Process(h.program("QUZ_E2E_APP"), h.Home())
        self.addCleanup(app.stop)
        window = h.wait_for_window(app)
        h.wait_shown(window, "the window to take the keyboard focus")
        h.press("ctrl+q")
        self.assertEqual(app.wait(), 0, app.stderr())
        # Tearing down lets go of every object as its kind asks: GLib reports nothing amiss.
        self.assertNotIn("-CRITICAL **", app.stderr())
        h.wait_for(lambda: not h.process_group(app.pid), "the web processes to end")
        self.assertFalse(h.name_has_owner("com.quzassistant"), "the single-instance name is still owned")


if __name__ == "__main__":
    unittest.main()
