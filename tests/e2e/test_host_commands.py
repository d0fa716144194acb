"""Who may call the host's own commands. The app's own content calls them by their exact
names; a page from anywhere else is refused every command, the host's and the plug-ins' alike,
and the refused command has no effect."""

import unittest

import harness as h

# names near the host's own that are none of them: compared whole, exact bytes
NOT_HOST_COMMANDS = ["Show_Main_Window", "HIDE_MAIN_WINDOW", "read_clipboard_files ", "check_for_updates", ""]

# command -> arguments that would be valid from the app's own content
FROM_ELSEWHERE = {
    "show_main_window": {},
    "hide_main_window": {},
    "set_new_chat_enabled": {"enabled": True},
    "read_clipboard_files": {},
    "read_auth_file": {},
    "check_for_update": {},
    "install_update_simple": {},
    "plugin:event|listen": {"event": "menu-new-chat", "target": {"kind": "Any"}, "handler": 1},
    "plugin:window|is_visible": {},
    "plugin:window|hide": {},
    "no_such_command": {},
}


class HostCommandsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = h.ReportServer()
        cls.addClassCleanup(cls.server.close)
        cls.remote = h.StaticServer()
        cls.addClassCleanup(cls.remote.close)
        cls.app = h.Process(h.program("QUZ_E2E_APP_E2E"), h.Home())
        cls.addClassCleanup(cls.app.stop)
        cls.window = h.wait_for_window(cls.app)
        cls.page = h.HostPage.open(cls.server, cls.app)

        # the same page served from a loopback web server instead of the app's own content
        cls.local_results = {name: cls.page.invoke(name) for name in NOT_HOST_COMMANDS}
        cls.remote_page = cls.page.navigate(f"{cls.remote.origin}/host.html")
        cls.remote_results = {name: cls.remote_page.invoke(name, args) for name, args in FROM_ELSEWHERE.items()}

    def test_names_that_differ_from_a_host_command_are_not_found(self):
        for name in NOT_HOST_COMMANDS:
            with self.subTest(name=name):
                self.assertEqual(self.local_results[name], (False, f"Command {name} not found"))

    def test_a_remote_page_is_refused_every_command(self):
        self.assertEqual(self.remote_page.href, f"{self.remote.origin}/host.html")
        for name in FROM_ELSEWHERE:
            with self.subTest(command=name):
                self.assertEqual(self.remote_results[name],
                                 (False, f"Command {name} not allowed by the permission set"))

    def test_refused_commands_change_nothing(self):
        self.assertTrue(self.app.running(), self.app.stderr())
        # neither HIDE_MAIN_WINDOW nor the remote page's hide_main_window or plugin:window|hide
        self.assertTrue(h.is_viewable(self.window), "a refused command hid the window")


if __name__ == "__main__":
    unittest.main()
