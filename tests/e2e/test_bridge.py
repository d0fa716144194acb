"""The page's command bridge in the real program: the shell's and the plug-ins' commands as the
app's own page reaches them, the permission set's refusals, the file-system and opener
scopes, launch at login, the replaced alert, link clicks, channels, and a page that is not the
app's own content.

Each class starts the end-to-end program once in a throw-away home with a recording handler
as the default for web, mail and telephone addresses, and sends its main window to the bridge
test page (web/bridge/).
"""

import base64
import os
import re
import subprocess
import unittest

import bridge_support as b
import harness as h


def not_allowed(name):
    return f"Command {name} not allowed by the permission set"


def forbidden_path(path):
    return f"forbidden path: {path} is outside the allowed scope"


def forbidden_address(url):
    return f"forbidden address: {url} is outside the allowed scope"


class BridgeTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = h.Home()
        cls.recorder = b.Recorder(cls.home)
        cls.recorder.check_gio_picks_it()
        cls.app = b.BridgeApp(cls.home)
        cls.addClassCleanup(cls.app.close)
        cls.page = cls.app.page

    def assert_rejected(self, cmd, args, reason):
        ok, value = self.page.invoke(cmd, args)
        self.assertFalse(ok, f"{cmd} {args} answered {value!r}")
        self.assertEqual(value, reason, f"{cmd} {args}")

    def received_now(self, tag):
        """The messages of the channels tagged `tag` that have arrived and not been taken yet."""
        found = []
        while True:
            try:
                found.append(self.app.server.take(lambda m: m.get("kind") == "channel" and m.get("tag") == tag,
                                                  f"a message tagged {tag}", timeout=0)["message"])
            except AssertionError:
                return found

    def missing(self, cmd, args):
        """Whether the program has no handler for a granted command (it answers "not found")."""
        ok, value = self.page.invoke(cmd, args)
        return not ok and value == f"Command {cmd} not found"


class AppContentTest(BridgeTestCase):
    """Calls from the app's own page in the main window."""

    def test_page_is_the_apps_own_content(self):
        self.assertEqual(self.page.href, "app://localhost" + b.PAGE)

    def test_one_command_of_each_group_answers(self):
        version = os.environ.get("QUZ_E2E_VERSION")
        if not version:
            self.skipTest("QUZ_E2E_VERSION is not set")
        cases = [
            ("plugin:app|version", {}, version),
            ("plugin:path|resolve_directory", {"directory": "Home"}, self.home.path),
            ("plugin:fs|exists", {"path": self.home.path}, True),
            ("plugin:fs|exists", {"path": os.path.join(self.home.path, "no-such-file")}, False),
            ("plugin:window|inner_size", {}, {"width": 1000, "height": 680}),
            ("plugin:webview|get_all_webviews", {}, [{"label": "main", "windowLabel": "main"}]),
            ("plugin:autostart|is_enabled", {}, os.path.exists(b.autostart_entry(self.home))),
        ]
        for cmd, args, expected in cases:
            with self.subTest(cmd=cmd, args=args):
                self.assertEqual(self.page.call(cmd, args), expected)

    def test_event_emitted_by_the_page_reaches_its_listener(self):
        payload = {"text": "砚澜", "numbers": [1, 2.5, -3], "nested": {"ok": True, "none": None}}
        result = self.page.request("event_round_trip", event="bridge-test/round_trip:1", payload=payload)
        self.assertTrue(result["ok"], result["value"])
        listener, delivery = result["value"]["listener"], result["value"]["delivery"]
        self.assertIsInstance(listener, int)
        self.assertEqual(delivery, {"event": "bridge-test/round_trip:1", "id": listener, "payload": payload})

    def test_event_names_outside_the_alphabet_are_refused(self):
        ok, value = self.page.invoke("plugin:event|emit", {"event": "bad name!", "payload": None})
        self.assertFalse(ok)
        self.assertTrue(value.startswith("invalid args `event` for command `plugin:event|emit`"), value)

    def test_image_made_from_pixels_keeps_its_size_and_pixels(self):
        width, height = 3, 2
        rgba = [(i * 37) % 256 for i in range(width * height * 4)]
        rid = self.page.call("plugin:image|new", {"rgba": rgba, "width": width, "height": height})
        self.assertIsInstance(rid, int)
        self.assertEqual(self.page.call("plugin:image|size", {"rid": rid}), {"width": width, "height": height})
        self.assertEqual(self.page.call("plugin:image|rgba", {"rid": rid}), rgba)
        self.assertIsNone(self.page.call("plugin:resources|close", {"rid": rid}))
        self.assert_rejected("plugin:image|size", {"rid": rid}, "no picture with this resource id")

    def test_closing_a_file_handle_releases_its_resource_id(self):
        path = os.path.join(self.home.path, "handle.txt")
        rid = self.page.call("plugin:fs|open", {"path": path, "options": {"write": True, "create": True}})
        self.assertIsInstance(rid, int)
        self.assertEqual(self.page.call("plugin:fs|write", {"rid": rid, "data": list(b"hi")}), 2)
        self.assertIsNone(self.page.call("plugin:resources|close", {"rid": rid}))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"hi")
        self.assert_rejected("plugin:resources|close", {"rid": rid}, f"unknown resource id {rid}")
        ok, _ = self.page.invoke("plugin:fs|write", {"rid": rid, "data": list(b"more")})
        self.assertFalse(ok, "a write through a closed handle was answered")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"hi")

    def test_commands_outside_the_permission_set_are_refused(self):
        for cmd in [
            "plugin:window|create",
            "plugin:webview|create_webview_window",
            "plugin:window|set_size",
            "plugin:opener|open_path",
            "plugin:dialog|confirm",
            "plugin:fs|copy_file",
            "plugin:app|verison",       # misspelled command
            "plugin:windw|inner_size",  # misspelled group
            "plugin:fs|read_text_file ",
            "plugin:FS|exists",
            "plugin:app",
        ]:
            with self.subTest(cmd=cmd):
                self.assert_rejected(cmd, {"path": os.path.join(self.home.path, "x"), "url": "https://example.com/"},
                                     not_allowed(cmd))

    def test_an_unknown_host_command_is_not_found(self):
        self.assert_rejected("show_main_windows", {}, "Command show_main_windows not found")

    def test_page_confirm_answers_with_a_refusal(self):
        # The page's confirm() returns a promise; its command is not granted, so it rejects.
        result = self.page.request("confirm", message="继续？")
        self.assertEqual((result["ok"], result["value"]), (False, not_allowed("plugin:dialog|confirm")))

    def test_files_and_folders_in_a_visible_folder(self):
        folder = os.path.join(self.home.path, "文档", "一", "二")
        text_file = os.path.join(folder, "笔记.txt")
        byte_file = os.path.join(folder, "data.bin")
        data = bytes(range(256))
        self.assertIsNone(self.page.call("plugin:fs|mkdir", {"path": folder, "options": {"recursive": True}}))
        self.assertTrue(os.path.isdir(folder))
        self.assertIsNone(self.page.call("plugin:fs|write_text_file", {"path": text_file, "data": "第一行\nsecond\n"}))
        self.assertIsNone(self.page.call("plugin:fs|write_text_file",
                                         {"path": text_file, "data": "third", "options": {"append": True}}))
        self.assertIsNone(self.page.call("plugin:fs|write_file",
                                         {"path": byte_file, "data": base64.b64encode(data).decode()}))
        with open(text_file, encoding="utf-8") as f:
            self.assertEqual(f.read(), "第一行\nsecond\nthird")
        with open(byte_file, "rb") as f:
            self.assertEqual(f.read(), data)

        with open(os.path.join(folder, "from-python.txt"), "w", encoding="utf-8") as f:
            f.write("写自测试")
        self.assertEqual(self.page.call("plugin:fs|read_text_file", {"path": os.path.join(folder, "from-python.txt")}),
                         "写自测试")
        self.assertEqual(base64.b64decode(self.page.call("plugin:fs|read_file", {"path": byte_file})), data)
        names = [entry["name"] for entry in self.page.call("plugin:fs|read_dir", {"path": folder})]
        self.assertEqual(sorted(names), sorted(["笔记.txt", "data.bin", "from-python.txt"]))

    def test_hidden_paths_are_refused_by_the_scope(self):
        secret = os.path.join(self.home.path, ".secret")
        os.makedirs(secret, exist_ok=True)
        with open(os.path.join(secret, "x"), "w", encoding="utf-8") as f:
            f.write("secret")
        visible = os.path.join(self.home.path, "visible")
        os.makedirs(visible, exist_ok=True)
        link = os.path.join(visible, "link-to-secret")
        if not os.path.islink(link):
            os.symlink(os.path.join(secret, "x"), link)

        cases = [
            ("plugin:fs|read_text_file", {"path": os.path.join(secret, "x")}),
            ("plugin:fs|read_file", {"path": os.path.join(secret, "x")}),
            ("plugin:fs|exists", {"path": os.path.join(secret, "x")}),
            ("plugin:fs|read_dir", {"path": secret}),
            ("plugin:fs|read_text_file", {"path": os.path.join(visible, "..", ".secret", "x")}),
            ("plugin:fs|read_text_file", {"path": link}),  # a visible name for a hidden file
            ("plugin:fs|write_text_file", {"path": os.path.join(secret, "written"), "data": "no"}),
            ("plugin:fs|write_text_file", {"path": os.path.join(self.home.path, ".hidden-file"), "data": "no"}),
            ("plugin:fs|mkdir", {"path": os.path.join(self.home.path, ".made", "inside"),
                                 "options": {"recursive": True}}),
            ("plugin:fs|remove", {"path": os.path.join(secret, "x")}),
        ]
        for cmd, args in cases:
            with self.subTest(cmd=cmd, path=args["path"]):
                self.assert_rejected(cmd, args, forbidden_path(args["path"]))
        self.assertEqual(sorted(os.listdir(secret)), ["x"], "a refused command changed the hidden folder")
        with open(os.path.join(secret, "x"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "secret")
        for name in (".hidden-file", ".made"):
            self.assertFalse(os.path.lexists(os.path.join(self.home.path, name)), f"{name} was made")

    def test_launch_at_login_switches_on_and_off(self):
        entry = b.autostart_entry(self.home)
        app = os.path.realpath(h.program("QUZ_E2E_APP_E2E"))
        for step in ("disable", "enable", "enable", "disable", "disable"):
            with self.subTest(step=step):
                self.assertIsNone(self.page.call(f"plugin:autostart|{step}"))
                enabled = step == "enable"
                self.assertEqual(os.path.exists(entry), enabled, entry)
                self.assertIs(self.page.call("plugin:autostart|is_enabled"), enabled)
                if enabled:
                    exec_line = b.desktop_entry_value(entry, "Exec")
                    self.assertIsNotNone(exec_line, "the entry has no Exec")
                    words = exec_line.split()
                    self.assertEqual(words[0].strip('"'), app, exec_line)
                    self.assertIn("--autostart", words[1:], exec_line)
                    self.assertEqual(b.desktop_entry_value(entry, "Type"), "Application")

    def test_launch_at_login_reports_an_entry_turned_off_by_hand(self):
        entry = b.autostart_entry(self.home)
        self.assertIsNone(self.page.call("plugin:autostart|enable"))
        try:
            with open(entry, encoding="utf-8") as f:
                text = f.read()
            with open(entry, "w", encoding="utf-8") as f:
                f.write(text + "Hidden=true\n")
            self.assertIs(self.page.call("plugin:autostart|is_enabled"), False)
        finally:
            self.page.call("plugin:autostart|disable")
        self.assertFalse(os.path.exists(entry))

    def test_open_url_reaches_the_default_handler_within_the_scope(self):
        admitted = ["https://example.com/x", "mailto:a@b.c", "http://example.com/plain?q=1", "tel:+861012345678"]
        refused = ["file:///etc/passwd", "ftp://x", "javascript:alert(1)", "data:text/plain,x"]
        for url in admitted:
            with self.subTest(url=url):
                self.assertIsNone(self.page.call("plugin:opener|open_url", {"url": url}))
                self.recorder.wait_opened(url)
        for url in refused:
            with self.subTest(url=url):
                self.assert_rejected("plugin:opener|open_url", {"url": url}, forbidden_address(url))
        self.recorder.settle(self.page)
        opened = self.recorder.opened()
        for url in refused:
            self.assertNotIn(url, opened)

    def test_link_clicks_that_leave_the_page(self):
        # (link attributes, click init, whether the opener takes it)
        cases = [
            ({"href": "https://example.com/blank", "target": "_blank"}, {}, True),
            ({"href": "https://example.com/blank-upper", "target": "_BLANK"}, {}, True),
            ({"href": "https://example.com/inner", "target": "_blank", "inner": True}, {}, True),
            ({"href": "mailto:x@example.com", "target": "_blank"}, {}, True),
            ({"href": "https://example.com/ctrl"}, {"ctrlKey": True}, True),
            ({"href": "https://example.com/shift"}, {"shiftKey": True}, True),
            ({"href": "https://example.com/plain"}, {}, False),
            ({"href": "https://example.com/self", "target": "_self"}, {}, False),
            ({"href": "https://example.com/meta", "target": "_blank"}, {"metaKey": True}, False),
            ({"href": "https://example.com/alt", "target": "_blank"}, {"altKey": True}, False),
            ({"href": "https://example.com/middle", "target": "_blank"}, {"button": 1}, False),
            ({"href": "https://example.com/cancelled", "target": "_blank", "cancelOnLink": True}, {}, False),
            ({"href": "ftp://example.com/file", "target": "_blank"}, {}, False),
            ({"href": "/bridge/other.html", "target": "_blank"}, {}, False),
        ]
        for link, event, taken in cases:
            with self.subTest(link=link, event=event):
                result = self.page.request("click", link=link, event=event)
                self.assertTrue(result["ok"], result["value"])
                self.assertIs(result["value"]["openerTook"], taken)
                if taken:
                    self.recorder.wait_opened(link["href"])
        self.recorder.settle(self.page)
        opened = self.recorder.opened()
        for link, _, taken in cases:
            if not taken:
                self.assertFalse(any(url.endswith(link["href"]) for url in opened), f"{link['href']} was opened")

    def test_real_clicks_on_links(self):
        # xdotool's clicks are the user's: a link that targets "_blank" opens outside, one
        # without a target stays with the page.
        _, _, width, height = h.geometry(self.app.window)
        for url, target, taken in [("https://example.com/y", "_blank", True),
                                   ("https://example.com/stays", None, False)]:
            with self.subTest(url=url):
                placed = self.page.request("place_link", href=url, target=target)
                self.assertTrue(placed["ok"], placed["value"])
                h.click(self.app.window, width // 2, height // 2)
                click = self.app.server.take(lambda m: m.get("kind") == "click" and m.get("seq") == placed["seq"],
                                             f"the page to see the click on {url}").data
                self.assertTrue(click["trusted"], "xdotool's click did not arrive as the user's")
                self.assertIs(click["openerTook"], taken)
                if taken:
                    self.recorder.wait_opened(url)
        self.recorder.settle(self.page)
        self.assertNotIn("https://example.com/stays", self.recorder.opened())

    def test_alert_returns_while_its_box_is_open(self):
        before = set(h.visible_windows())
        result = self.page.request("alert", message="命令桥提醒")
        # The page has its answer: alert has returned; the box is closed below, not before.
        self.assertTrue(result["ok"], result["value"])
        boxes = h.wait_for(lambda: [w for w in h.visible_windows() if w not in before], "the alert's message box")
        self.assertEqual(len(boxes), 1, boxes)
        box = boxes[0]
        try:
            transient = re.search(r"window id # (0x[0-9a-f]+)", h.run("xprop", "-id", str(box), "WM_TRANSIENT_FOR"))
            self.assertIsNotNone(transient, "the box is not transient for a window")
            self.assertEqual(int(transient.group(1), 16), self.app.window, "the box belongs to another window")
            self.assertIn("_NET_WM_WINDOW_TYPE_DIALOG", h.run("xprop", "-id", str(box), "_NET_WM_WINDOW_TYPE"))
            # The page goes on while the box is open.
            self.assertEqual(self.page.call("plugin:path|basename", {"path": "/a/b.txt"}), "b.txt")
            self.assertTrue(h.is_viewable(box), "the box closed by itself")
        finally:
            h.run("xdotool", "windowfocus", "--sync", str(box))
            h.press("Escape")
            h.wait_for(lambda: box not in h.visible_windows(), "the message box to close")

    def test_tray_icons_are_found_by_their_id(self):
        if self.missing("plugin:tray|get_by_id", {"id": "main-tray"}):
            self.skipTest("the program has no tray commands")
        self.assertIsInstance(self.page.call("plugin:tray|get_by_id", {"id": "main-tray"}), int)
        self.assertIsNone(self.page.call("plugin:tray|get_by_id", {"id": "no-such-tray"}))

    def test_channel_messages_arrive_in_order(self):
        tray_id = "bridge-channel-tray"
        if self.missing("plugin:tray|get_by_id", {"id": "main-tray"}):
            self.skipTest("the program has no tray commands, the one command that streams on a channel here")
        result = self.page.request("channel", cmd="plugin:tray|new", args={"options": {"id": tray_id}},
                                   key="handler", tag="tray")
        self.assertTrue(result["ok"], result["value"])
        try:
            rid, answered_id = result["value"]
            self.assertEqual(answered_id, tray_id)
            name, path = self.find_tray(tray_id)
            presses = ["Activate", "SecondaryActivate", "Activate", "ContextMenu", "SecondaryActivate", "Activate"]
            for method in presses:
                h.gdbus_call(name, path, f"org.kde.StatusNotifierItem.{method}", "10", "20")
            button = {"Activate": "Left", "SecondaryActivate": "Middle", "ContextMenu": "Right"}
            expected = [{"type": "Click", "id": tray_id, "button": button[m], "buttonState": state}
                        for m in presses for state in ("Down", "Up")]
            received = [self.app.server.take(lambda m: m.get("kind") == "channel" and m.get("tag") == "tray",
                                             f"tray message {i + 1} of {len(expected)}")["message"]
                        for i in range(len(expected))]
            self.assertEqual(received, expected)
        finally:
            self.page.invoke("plugin:tray|remove_by_id", {"id": tray_id})

    def find_tray(self, tray_id):
        """(bus name, object path) of the program's tray item with that id."""
        prefix = f"org.kde.StatusNotifierItem-{self.app.process.pid}-"
        names = h.gdbus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames")[0]
        for name in (n for n in names if n.startswith(prefix)):
            for path in self.object_paths(name):
                try:
                    if h.get_property(name, path, "org.kde.StatusNotifierItem", "Id") == tray_id:
                        return name, path
                except AssertionError:
                    continue
        raise AssertionError(f"no tray item with the id {tray_id} on the bus")

    @staticmethod
    def object_paths(name, path="/"):
        text = h.run("gdbus", "introspect", "--session", "--dest", name, "--object-path", path, "--recurse")
        return re.findall(r"^\s*node (/\S*)", text, re.M) or [path]


class MenuTest(BridgeTestCase):
    """Menus the page makes, in a program of their own: putting one in as the menu bar
    changes the window for the tests after it."""

    def test_menu_entries_and_their_choices(self):
        if self.missing("plugin:menu|items", {"rid": 0, "kind": "menu"}):
            self.skipTest("the program has no menu commands")
        entries = {}  # name -> (rid, kind, id)
        for name, kind, options in [
            ("a", "item", {"id": "bridge-menu-a", "text": "甲", "accelerator": "CmdOrCtrl+Shift+J"}),
            ("b", "check", {"id": "bridge-menu-b", "text": "乙", "accelerator": "CmdOrCtrl+Shift+K", "checked": False}),
        ]:
            result = self.page.request("channel", cmd="plugin:menu|new", args={"kind": kind, "options": options},
                                       key="handler", tag=f"menu-{name}")
            self.assertTrue(result["ok"], result["value"])
            rid, entry_id = result["value"]
            self.assertEqual(entry_id, options["id"])
            entries[name] = (rid, kind, entry_id)
        sub_rid, _ = self.page.call("plugin:menu|new", {"kind": "submenu", "options": {
            "text": "命令桥", "items": [[entries[n][0], entries[n][1]] for n in ("a", "b")]}})
        menu_rid, menu_id = self.page.call("plugin:menu|new", {"kind": "menu", "options": {"items": [[sub_rid, "submenu"]]}})

        listed = self.page.call("plugin:menu|items", {"rid": sub_rid, "kind": "submenu"})
        self.assertEqual([(e["id"], e["kind"]) for e in listed], [(entries[n][2], entries[n][1]) for n in ("a", "b")])
        a = {"rid": entries["a"][0], "kind": "item"}
        b = {"rid": entries["b"][0], "kind": "check"}
        self.assertEqual(self.page.call("plugin:menu|text", a), "甲")
        self.assertIsNone(self.page.call("plugin:menu|set_text", {**a, "text": "甲二"}))
        self.assertEqual(self.page.call("plugin:menu|text", a), "甲二")
        self.assertIs(self.page.call("plugin:menu|is_checked", b), False)
        self.assertIsNone(self.page.call("plugin:menu|set_checked", {**b, "checked": True}))
        self.assertIs(self.page.call("plugin:menu|is_checked", b), True)

        previous = self.page.call("plugin:menu|set_as_app_menu", {"rid": menu_rid})
        self.assertIsInstance(previous, list, "set_as_app_menu did not answer the menu bar it replaced")
        h.run("xdotool", "windowfocus", "--sync", str(self.app.window))
        take = lambda tag, what: self.app.server.take(
            lambda m: m.get("kind") == "channel" and m.get("tag") == tag, what)["message"]
        # Chosen through their key combinations: each choice sends the entry's id on its channel.
        h.press("ctrl+shift+j")
        self.assertEqual(take("menu-a", "the first choice of 甲"), "bridge-menu-a")
        h.press("ctrl+shift+k")
        self.assertEqual(take("menu-b", "the choice of 乙"), "bridge-menu-b")
        h.press("ctrl+shift+j")
        self.assertEqual(take("menu-a", "the second choice of 甲"), "bridge-menu-a")
        self.assertIs(self.page.call("plugin:menu|is_checked", b), False, "choosing a check item toggles it")
        # A disabled entry cannot be chosen: its key sends nothing, the next entry's still does.
        self.assertIsNone(self.page.call("plugin:menu|set_enabled", {**a, "enabled": False}))
        self.assertIs(self.page.call("plugin:menu|is_enabled", a), False)
        h.press("ctrl+shift+j")
        h.press("ctrl+shift+k")
        self.assertEqual(take("menu-b", "the second choice of 乙"), "bridge-menu-b")
        self.assertEqual(self.received_now("menu-a"), [], "the disabled entry was chosen")

        # The menu bar the page replaced goes back in its place, handing back the page's one.
        restored = self.page.invoke_watching(self.app.process, "plugin:menu|set_as_app_menu", {"rid": previous[0]})
        self.assertEqual(restored, (True, [menu_rid, menu_id]))

class RemotePageTest(BridgeTestCase):
    """Calls from a page that is not the app's content: every one is refused before it does
    anything."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.remote = h.StaticServer(h.WEB, b.REMOTE_PORT)
        cls.addClassCleanup(cls.remote.close)
        cls.page = cls.page.navigate(cls.remote.origin + b.PAGE)

    def test_page_is_remote(self):
        self.assertEqual(self.page.href, self.remote.origin + b.PAGE)

    def test_every_call_is_refused(self):
        written = os.path.join(self.home.path, "remote-write.txt")
        folder = os.path.join(self.home.path, "remote-folder")
        cases = [
            ("plugin:app|version", {}),
            ("plugin:path|resolve_directory", {"directory": "Home"}),
            ("plugin:fs|exists", {"path": self.home.path}),
            ("plugin:fs|read_text_file", {"path": os.path.join(self.home.path, "opened.log")}),
            ("plugin:fs|write_text_file", {"path": written, "data": "remote"}),
            ("plugin:fs|mkdir", {"path": folder}),
            ("plugin:event|listen", {"event": "menu-new-chat", "target": {"kind": "Any"}, "handler": 1}),
            ("plugin:event|emit", {"event": "bridge-test", "payload": None}),
            ("plugin:window|inner_size", {}),
            ("plugin:window|hide", {}),
            ("plugin:webview|get_all_webviews", {}),
            ("plugin:autostart|enable", {}),
            ("plugin:opener|open_url", {"url": "https://example.com/remote"}),
            ("plugin:dialog|message", {"message": "remote"}),
            ("plugin:image|new", {"rgba": [0, 0, 0, 0], "width": 1, "height": 1}),
            ("plugin:resources|close", {"rid": 1}),
            ("plugin:window|create", {}),
            ("show_main_window", {}),
            ("hide_main_window", {}),
            ("check_for_update", {}),
            ("read_clipboard_files", {}),
            ("set_new_chat_enabled", {"enabled": False}),
        ]
        for cmd, args in cases:
            with self.subTest(cmd=cmd):
                self.assert_rejected(cmd, args, not_allowed(cmd))
        self.assertTrue(h.is_viewable(self.app.window), "the window was hidden")
        for path in (written, folder, b.autostart_entry(self.home)):
            self.assertFalse(os.path.lexists(path), f"{path} was made")
        # Refused before it reached the opener: nothing opened it.
        self.assertNotIn("https://example.com/remote", self.recorder.opened())


if __name__ == "__main__":
    unittest.main()
