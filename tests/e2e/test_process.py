"""The process around the window: one instance per session, and builds that must stop at start."""

import unittest

import harness as h


class SecondLaunchTest(unittest.TestCase):
    def test_second_launch_hands_over_and_leaves_one_process(self):
        binary = h.program("QUZ_E2E_APP")
        home = h.Home()
        first = h.Process(binary, home, name="first")
        self.addCleanup(first.stop)
        window = h.wait_for_window(first)

        for args in ([], ["--autostart"]):
            with self.subTest(args=args):
                second = h.Process(binary, home, args, name="second")
                self.addCleanup(second.stop)
                self.assertEqual(second.wait(), 0, second.stderr())
                self.assertTrue(first.running(), "the first instance ended")
                self.assertEqual(h.processes_of(binary, home), [first.pid])
                self.assertEqual(h.visible_windows(), [window], "the second launch changed the windows")


# program variable -> what its build breaks
BROKEN_BUILDS = {
    "QUZ_E2E_APP_BAD_VERSION": "a version text that is not a semantic version",
    "QUZ_E2E_APP_BAD_ENDPOINT": "an update endpoint that is not https",
}


class StartFailureTest(unittest.TestCase):
    def test_broken_builds_stop_with_status_101_before_any_window(self):
        for variable, broken in BROKEN_BUILDS.items():
            with self.subTest(broken):
                binary = h.program(variable)
                spy = h.MapSpy()
                self.addCleanup(spy.close)
                process = h.Process(binary, h.Home())
                self.addCleanup(process.stop)
                status = process.wait()
                self.assertEqual(status, 101, process.stderr())
                self.assertNotEqual(process.stderr().strip(), "", "no report on standard error")
                self.assertEqual(spy.maps(), [], "a window was mapped")


if __name__ == "__main__":
    unittest.main()
