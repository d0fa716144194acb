"""The main window as the X server sees it, and the entry page drawn in it."""

import unittest

import harness as h

WIDTH, HEIGHT = 1000, 680
MIN_SIZE = (360, 500)


class MainWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = h.Home()
        cls.app = h.Process(h.program("QUZ_E2E_APP"), cls.home)
        try:
            cls.window = h.wait_for_window(cls.app)
        except BaseException:
            cls.app.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_opens_at_its_size_centred_on_the_screen(self):
        x, y, width, height = h.geometry(self.window)
        _, _, screen_width, screen_height = h.geometry("root")
        self.assertEqual((screen_width, screen_height), h.SCREEN)
        # GTK draws the window's frame around its content, the same on every side (the page's
        # own size, 1000 x 680, is test_page's to check)
        frame = (width - WIDTH) / 2
        self.assertTrue(frame == int(frame) and 0 <= frame <= 16, f"width {width}")
        # the content area is 680 high; anything the window adds above it (a menu bar) adds to this
        self.assertGreaterEqual(height, HEIGHT + 2 * frame)
        self.assertLessEqual(abs(x - (screen_width - width) / 2), 1, f"x = {x}")
        self.assertLessEqual(abs(y - (screen_height - height) / 2), 1, f"y = {y}")

    def test_has_a_minimum_size_and_no_maximum(self):
        hints = h.size_hints(self.window)
        self.assertEqual(hints.get("minimum"), MIN_SIZE, hints)
        self.assertNotIn("maximum", hints, "a maximum size makes the window not freely resizable")

    def test_carries_the_program_name_as_its_class(self):
        self.assertEqual(h.wm_class(self.window)[0], "quz_assistant")

    def test_shows_the_entry_page(self):
        # A web view that has drawn nothing, or only its background, is one flat colour.
        path = h.artifact_path("main-window.png")
        def drawn():
            deviation, colours = h.screenshot(self.window, path)
            return deviation > 0.02 and colours >= 16
        h.wait_for(drawn, "the window to show more than a flat background")


if __name__ == "__main__":
    unittest.main()
