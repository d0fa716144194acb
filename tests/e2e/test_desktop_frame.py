"""The window with our own title bar, handled as any window of the desktop: resized at the
edges and corners of the frame GTK draws around it, never below its minimum size; moved by
dragging the page's drag regions, though not by dragging a control inside one; maximized and
restored by a double click there. A window manager (openbox) does the moving and resizing."""

import unittest

import desktop_support as d
import harness as h

START = (100, 80)  # where each test puts the window first, at its opening size
MIN_SIZE = (360, 500)


class FrameTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = d.report_server(cls)
        cls.home = h.Home()
        wm = d.WindowManager(cls.home)
        cls.addClassCleanup(wm.stop)
        cls.app = h.Process(h.program("QUZ_E2E_APP_E2E"), cls.home)
        cls.addClassCleanup(cls.app.stop)
        cls.window = h.wait_for_window(cls.app)
        cls.page = d.DesktopPage(cls.server, cls.app)
        cls.size = h.geometry(cls.window)[2:]

    def setUp(self):
        if "_NET_WM_STATE_MAXIMIZED_VERT" in d.net_wm_state(self.window):
            self.page.host.call("plugin:window|internal_toggle_maximize")
            h.wait_for(lambda: not d.net_wm_state(self.window) & {"_NET_WM_STATE_MAXIMIZED_VERT"}, "a restore")
        h.run("xdotool", "windowsize", str(self.window), *map(str, self.size))
        h.run("xdotool", "windowmove", str(self.window), *map(str, START))
        wanted = (*START, *self.size)
        h.wait_for(lambda: h.geometry(self.window) == wanted, f"the window at {wanted}")
        # and the page laid out anew in it, so that its places on the screen are right
        h.wait_for(lambda: self.page.request("layout")["viewport"] == list(d.CONTENT), "the page at its opening size")
        self.page.drop("mousedown")

    def drag(self, start, offset, until, after_press=lambda: None):
        """Presses the primary button at `start`, moves the pointer by `offset` and releases it
        once until() holds. The pointer keeps moving by a pixel and back meanwhile: the window
        manager follows it only once it has taken the pointer over."""
        x, y = start
        tx, ty = x + offset[0], y + offset[1]
        d.pointer("mousemove", x, y)
        d.pointer("mousedown", 1)
        try:
            after_press()
            d.pointer("mousemove", (x + tx) // 2, (y + ty) // 2)
            wiggle = [0]

            def followed():
                wiggle[0] ^= 1
                d.pointer("mousemove", tx + wiggle[0], ty)
                d.pointer("mousemove", tx, ty)
                return until()
            h.wait_for(followed, "the window to follow the pointer")
        finally:
            d.pointer("mouseup", 1)

    # ---- resizing ----

    def test_resized_at_the_edges_and_corners(self):
        # where the press lands (in the frame, across from the window's left, top, right,
        # bottom), the pointer's move, and how that changes (x, y, width, height)
        cases = {
            "right edge": ((1, 0.5), (120, 0), (0, 0, 120, 0)),
            "bottom edge": ((0.5, 1), (0, 70), (0, 0, 0, 70)),
            "left edge": ((0, 0.5), (-60, 0), (-60, 0, 60, 0)),
            "top edge": ((0.5, 0), (0, 40), (0, 40, 0, -40)),
            "bottom-right corner": ((1, 1), (90, 50), (0, 0, 90, 50)),
            "top-left corner": ((0, 0), (-50, -40), (-50, -40, 50, 40)),
        }
        for where, (at, offset, change) in cases.items():
            with self.subTest(where):
                self.setUp()
                before = h.geometry(self.window)
                expected = tuple(b + c for b, c in zip(before, change))
                self.drag(self.edge_point(before, at), offset, lambda: h.geometry(self.window) == expected)
                h.wait_for(lambda: h.geometry(self.window) == expected, f"the window at {expected}")

    def test_never_smaller_than_its_minimum(self):
        self.assertEqual(h.size_hints(self.window).get("minimum"), MIN_SIZE)
        for where, at, offset in (("bottom-right corner", (1, 1), (-900, -700)),
                                  ("left edge", (0, 0.5), (900, 0))):
            with self.subTest(where):
                self.setUp()
                before = h.geometry(self.window)
                right = before[0] + before[2]
                self.drag(self.edge_point(before, at), offset, lambda: h.geometry(self.window)[2] == MIN_SIZE[0])
                x, y, width, height = h.wait_for(
                    lambda: (g := h.geometry(self.window))[2] == MIN_SIZE[0] and g, "the narrowest window")
                if where == "left edge":
                    self.assertEqual((x + width, height), (right, before[3]), "the right edge moved")
                else:
                    self.assertEqual((x, y, height), (before[0], before[1], MIN_SIZE[1]))

    def edge_point(self, geometry, at):
        """A point in the frame GTK draws: at (0..1, 0..1) across the window, pulled into the
        frame where it meets an edge."""
        x, y, width, height = geometry
        frame = d.Frame(self.window, self.page.request("layout")["viewport"])
        inset = max(frame.border // 2, 0)
        px = x + inset if at[0] == 0 else x + width - 1 - inset if at[0] == 1 else x + round(width * at[0])
        py = y + inset if at[1] == 0 else y + height - 1 - inset if at[1] == 1 else y + round(height * at[1])
        return px, py

    # ---- moving ----

    def test_moved_by_dragging_the_drag_region(self):
        layout = self.page.request("layout")
        for target, (rect, dx) in {"the region": (layout["bar"], 0.45), "a text inside it": (layout["title"], 0.5)}.items():
            with self.subTest(target):
                self.setUp()
                before = h.geometry(self.window)
                start = d.Frame(self.window, layout["viewport"]).point(rect, dx)
                offset = (150, 90)
                expected = (before[0] + offset[0], before[1] + offset[1], *before[2:])
                moved = lambda: h.geometry(self.window) == expected

                def pressed():
                    # the page saw the press, and the host has handled what the page asked of it
                    self.page.next("mousedown", "the press on the drag region", lambda m: m["detail"] == 1)
                    self.page.settle()
                self.drag(start, offset, moved, pressed)
                h.wait_for(moved, f"the window at {expected}")

    def test_not_moved_by_dragging_a_button_inside_the_region(self):
        layout = self.page.request("layout")
        before = h.geometry(self.window)
        x, y = d.Frame(self.window, layout["viewport"]).point(layout["inside"])
        d.pointer("mousemove", x, y)
        d.pointer("mousedown", 1)
        try:
            press = self.page.next("mousedown", "the press on the button")
            self.assertEqual(press["target"], "inside")
            self.page.settle()
            for step in range(1, 6):
                d.pointer("mousemove", x + 30 * step, y + 20 * step)
        finally:
            d.pointer("mouseup", 1)
        self.page.settle()
        self.assertEqual(h.geometry(self.window), before)

    def test_a_move_asked_for_after_the_button_is_up_does_not_start(self):
        # as when a quick click's request reaches the host after the release: the window must
        # not follow the pointer until the next click
        before = h.geometry(self.window)
        layout = self.page.request("layout")
        x, y = d.Frame(self.window, layout["viewport"]).point(layout["bar"], 0.45)
        d.pointer("mousemove", x, y)
        self.assertIsNone(self.page.host.call("plugin:window|start_dragging"))
        for step in range(1, 6):
            d.pointer("mousemove", x + 30 * step, y + 20 * step)
        self.page.settle()
        self.assertEqual(h.geometry(self.window), before)

    def test_double_click_on_the_drag_region_maximizes_and_restores(self):
        maximized = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
        before = h.geometry(self.window)
        for state in ("maximized", "restored"):
            with self.subTest(state):
                layout = self.page.request("layout")
                x, y = d.Frame(self.window, layout["viewport"]).point(layout["bar"], 0.45)
                self.page.drop("mousedown")
                d.pointer("mousemove", x, y)
                d.pointer("click", "--repeat", 2, "--delay", 80, 1)
                self.page.next("mousedown", "the second press of the double click", lambda m: m["detail"] == 2)
                if state == "maximized":
                    h.wait_for(lambda: maximized <= d.net_wm_state(self.window), "the window to be maximized")
                    h.wait_for(lambda: h.geometry(self.window) == (0, 0, *h.SCREEN), "the window to fill the screen")
                else:
                    h.wait_for(lambda: not maximized & d.net_wm_state(self.window), "the window to be restored")
                    h.wait_for(lambda: h.geometry(self.window) == before, f"the window back at {before}")


if __name__ == "__main__":
    unittest.main()
