"""What the app's own page hands the host, in the real program: the application-data folder
through the page's fs module, menu entries made without options, calls that name no resource,
pictures read from a FIFO or a device, revealing a hidden item, and a name that is not UTF-8
chosen in the save dialog.

Each class starts the end-to-end program in a throw-away home and sends its main window to
the page-input test page (web/inputs/).
"""

import json
import os
import shutil
import unittest

import bridge_support as b
import harness as h

PAGE = "/inputs/index.html"
IDENTIFIER = "com.quzassistant"


def invalid_rid(cmd):
    return f"invalid args `rid` for command `{cmd}`: expected a resource id"


def forbidden_path(path):
    return f"forbidden path: {path} is outside the allowed scope"


# Every command that names a menu entry, a tray icon or a picture by `rid`, and how it answers a
# well-formed rid the window does not hold.
RID_COMMANDS = {
    **{f"plugin:menu|{c}": "no menu entry with this resource id" for c in (
        "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "text", "set_text",
        "is_enabled", "set_enabled", "set_accelerator", "is_checked", "set_checked", "set_icon",
        "set_as_app_menu", "set_as_window_menu")},
    **{f"plugin:tray|{c}": "no tray icon with this resource id" for c in (
        "set_icon", "set_icon_with_as_template", "set_tooltip", "set_title", "set_visible",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_menu", "set_icon_as_template")},
    "plugin:image|rgba": "no picture with this resource id",
    "plugin:image|size": "no picture with this resource id",
}


class InputsPage(b.BridgePage):
    def module(self, module, fn, *args):
        """(ok, value) of window.__VANTLE__[module][fn](*args) in the page."""
        result = self.request("module", module=module, fn=fn, args=list(args))
        return result["ok"], result["value"]

    def module_call(self, module, fn, *args):
        ok, value = self.module(module, fn, *args)
        if not ok:
            raise AssertionError(f"{module}.{fn}{args} was rejected: {value!r}")
        return value


class InputsApp:
    """The end-to-end program in a fresh home with the page-input page in its main window."""

    def __init__(self, env=None):
        self.home = h.Home()
        self.server = h.ReportServer()
        self.process = None
        try:
            self.process = h.Process(h.program("QUZ_E2E_APP_E2E"), self.home, env=env)
            self.window = h.wait_for_window(self.process)
            self.page = InputsPage.open(self.server, self.process, PAGE)
        except BaseException:
            self.close()
            raise

    def close(self):
        b.BridgeApp.close(self)


class InputsTestCase(unittest.TestCase):
    ENV = None

    @classmethod
    def setUpClass(cls):
        cls.app = InputsApp(cls.ENV)
        cls.addClassCleanup(cls.app.close)
        cls.home = cls.app.home
        cls.page = cls.app.page

    def assert_running(self):
        self.assertTrue(self.app.process.running(),
                        f"the program ended with status {self.app.process.popen.returncode}:\n"
                        f"{self.app.process.stderr()}")


class PageInputsTest(InputsTestCase):
    def test_page_is_the_apps_own_content(self):
        self.assertEqual(self.page.href, "app://localhost" + PAGE)

    def test_the_session_mirror_round_trips_through_the_fs_module(self):
        folder = os.path.join(self.home.xdg["XDG_DATA_HOME"], IDENTIFIER)
        self.assertEqual(self.page.module_call("path", "appDataDir"), folder)
        auth = os.path.join(folder, "auth.json")
        text = json.dumps({"user": {"name": "砚澜"}, "workspace": 7}, ensure_ascii=False)

        self.assertIsNone(self.page.module_call("fs", "mkdir", folder, {"recursive": True}))
        self.assertIs(self.page.module_call("fs", "exists", "auth.json", {"baseDir": "AppData"}), False)
        self.assertIsNone(self.page.module_call("fs", "writeTextFile", auth, text))
        self.assertIs(self.page.module_call("fs", "exists", "auth.json", {"baseDir": "AppData"}), True)
        self.assertEqual(self.page.module_call("fs", "readTextFile", auth), text)
        with open(auth, encoding="utf-8") as f:
            self.assertEqual(f.read(), text)
        self.assertEqual(self.page.call("read_auth_file"), f"path: {auth}\nexists: true\ncontent: {text}")

        # The folder opens what it holds, and nothing else that is hidden.
        for path in (os.path.join(self.home.xdg["XDG_DATA_HOME"], "other.json"),
                     os.path.join(folder, ".hidden", "x"),
                     os.path.join(self.home.xdg["XDG_CONFIG_HOME"], "autostart", "x.desktop")):
            with self.subTest(path=path):
                self.assertEqual(self.page.module("fs", "writeTextFile", path, "x"), (False, forbidden_path(path)))
                self.assertFalse(os.path.exists(path))

    def test_menu_entries_made_without_options(self):
        for args in ({"kind": "item"}, {"kind": "submenu"}, {"kind": "menu"}, {"kind": "check", "options": None},
                     {"kind": "check", "options": {"enabled": "yes", "checked": 1, "text": 5, "id": 9}}):
            with self.subTest(args=args):
                ok, value = self.page.invoke_watching(self.app.process, "plugin:menu|new", args)
                self.assertTrue(ok, value)
                rid, entry_id = value
                self.assertIsInstance(rid, int)
                self.assertIsInstance(entry_id, str)
        ok, value = self.page.invoke_watching(self.app.process, "plugin:menu|new", {"kind": "item", "options": 5})
        self.assertEqual((ok, value), (False, "invalid args `options` for command `plugin:menu|new`: expected an object"))
        self.assertEqual(self.page.invoke_watching(self.app.process, "plugin:menu|new", {})[0], False)
        self.assert_running()

    def test_calls_that_name_no_resource_are_invalid_arguments(self):
        unknown = 4_000_000_000
        for cmd, not_held in RID_COMMANDS.items():
            for args, answer in (({}, invalid_rid(cmd)), ({"rid": "1"}, invalid_rid(cmd)),
                                 ({"rid": -1}, invalid_rid(cmd)), ({"rid": 2**32 + 1}, invalid_rid(cmd)),
                                 ({"rid": unknown}, not_held)):
                with self.subTest(cmd=cmd, args=args):
                    self.assertEqual(self.page.invoke_watching(self.app.process, cmd, args), (False, answer))
        self.assert_running()

    def test_pictures_from_a_fifo_or_a_device_hold_no_other_call(self):
        fifo = os.path.join(self.home.path, "picture-pipe")
        os.mkfifo(fifo)
        picture = os.path.join(self.home.path, "logo.png")
        shutil.copyfile(os.path.join(h.WEB, "logo.png"), picture)
        hidden = os.path.join(self.home.path, ".pictures", "logo.png")
        os.makedirs(os.path.dirname(hidden))
        shutil.copyfile(picture, hidden)
        calls = [
            {"cmd": "plugin:image|from_path", "args": {"path": fifo}},
            {"cmd": "plugin:image|from_path", "args": {"path": "/dev/zero"}},
            {"cmd": "plugin:path|basename", "args": {"path": "/a/b.txt"}},
            {"cmd": "plugin:image|from_path", "args": {"path": hidden}},
            {"cmd": "plugin:image|from_path", "args": {"path": picture}},
        ]
        answers = [(a["ok"], a["value"]) for a in self.page.request("all", calls=calls)["value"]]
        self.assertEqual(answers[0], (False, f"failed to read file at path: {fifo} with error: not a regular file"))
        self.assertEqual(answers[1], (False, "failed to read file at path: /dev/zero with error: not a regular file"))
        self.assertEqual(answers[2], (True, "b.txt"))
        self.assertEqual(answers[3], (False, forbidden_path(hidden)))
        self.assertTrue(answers[4][0], answers[4])
        size = self.page.call("plugin:image|size", {"rid": answers[4][1]})
        self.assertGreater(size["width"], 0)
        self.assert_running()

    def test_revealing_a_hidden_item_answers_alike_whether_it_exists_or_not(self):
        keys = os.path.join(self.home.path, ".ssh")
        os.makedirs(keys, exist_ok=True)
        with open(os.path.join(keys, "id_rsa"), "w") as f:
            f.write("key")
        link = os.path.join(self.home.path, "visible-key")
        os.symlink(os.path.join(keys, "id_rsa"), link)
        for path in (os.path.join(keys, "id_rsa"), os.path.join(keys, "id_dsa"), link):
            with self.subTest(path=path):
                self.assertEqual(self.page.invoke("plugin:opener|reveal_item_in_dir", {"path": path}),
                                 (False, forbidden_path(path)))


class ChooserTest(InputsTestCase):
    """The save dialog in the program's own process (no portal), with file names kept in
    ISO-8859-1, so the name typed as "café.txt" is chosen as the bytes caf\\xe9.txt."""

    ENV = {"GTK_USE_PORTAL": "0", "G_FILENAME_ENCODING": "ISO-8859-1"}

    def test_a_name_that_is_not_utf8_reaches_the_page_as_text(self):
        folder = os.path.join(self.home.path, "saves")
        os.makedirs(folder)
        before = set(h.visible_windows())
        self.page.request("start", tag="save", cmd="plugin:dialog|save",
                          args={"defaultPath": os.path.join(folder, "café.txt")})
        dialogs = h.wait_for(lambda: [w for w in h.visible_windows() if w not in before], "the save dialog")
        self.assertEqual(len(dialogs), 1, dialogs)
        h.run("xdotool", "windowfocus", "--sync", str(dialogs[0]))
        h.press("Return")

        def answer():
            if not self.app.process.running():
                raise AssertionError(f"the program ended with status {self.app.process.popen.returncode} "
                                     f"instead of answering:\n{self.app.process.stderr()}")
            try:
                return self.app.server.take(lambda m: m.get("kind") == "answer" and m.get("tag") == "save",
                                            "the save dialog's answer", timeout=0.2)
            except AssertionError:
                return None
        chosen = h.wait_for(answer, "the save dialog's answer", interval=0)
        # The byte that is not UTF-8 becomes one U+FFFD; the rest of the path stays as it is.
        self.assertEqual((chosen["ok"], chosen["value"]), (True, os.path.join(folder, "caf\ufffd.txt")))
        h.wait_for(lambda: dialogs[0] not in h.visible_windows(), "the save dialog to close")
        self.assert_running()
        # The text names another file than the one chosen: it does not exist, and nothing was
        # written in the chosen one's place.
        self.assertIs(self.page.module_call("fs", "exists", chosen["value"]), False)
        self.assertEqual(os.listdir(os.fsencode(folder)), [])


if __name__ == "__main__":
    unittest.main()
