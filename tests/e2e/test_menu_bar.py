"""The menu bar at the top of the main window, read as GTK reports it through the accessibility
tree, and the one item the page switches on and off: "新建对话"."""

import unittest
import warnings

import harness as h

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except (ImportError, ValueError) as error:
    raise ImportError("these tests read the accessibility tree through python3-gi and gir1.2-atspi-2.0 "
                      "(scripts/install-deps installs them)") from error

SEPARATOR = "----"
NEW_CHAT = "新建对话"

MENU_BAR = [
    ("砚澜助手", ["关于砚澜助手", "检查更新", SEPARATOR, "隐藏砚澜助手", "隐藏其他", "全部显示", SEPARATOR, "退出砚澜助手"]),
    ("文件", [NEW_CHAT, SEPARATOR, "关闭窗口"]),
    ("编辑", ["撤销", "重做", SEPARATOR, "剪切", "复制", "粘贴", "全选"]),
    ("视图", ["进入全屏"]),
    ("窗口", ["最小化", "缩放", SEPARATOR, "全部置于顶层"]),
    ("帮助", ["关于砚澜助手", "检查更新"]),
]

# Accelerators in GTK's notation (<Primary> is Control here); every other item has none.
ACCELERATORS = {
    "隐藏砚澜助手": "<Primary>h",
    "隐藏其他": "<Primary><Alt>h",
    "退出砚澜助手": "<Primary>q",
    "关闭窗口": "<Primary>w",
    "撤销": "<Primary>z",
    "重做": "<Primary><Shift>z",
    "剪切": "<Primary>x",
    "复制": "<Primary>c",
    "粘贴": "<Primary>v",
    "全选": "<Primary>a",
    "进入全屏": "F11",
    "最小化": "<Primary>m",
}

# argument object -> what is wrong with it
BAD_ARGUMENTS = [
    ({}, "no enabled"),
    ({"Enabled": True}, "the key in another case"),
    ({"enabled": "true"}, "a string"),
    ({"enabled": 1}, "a number"),
    ({"enabled": None}, "null"),
]


def children(accessible):
    accessible.clear_cache()
    return [accessible.get_child_at_index(i) for i in range(accessible.get_child_count())]


def find(accessible, role):
    """The first descendant with the role, depth first."""
    for child in children(accessible):
        if child.get_role() == role:
            return child
        found = find(child, role)
        if found:
            return found
    return None


def application(pid):
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except gi.repository.GLib.Error:
            continue  # an application that went away meanwhile
    return None


class Item:
    """One entry of a submenu as the accessibility tree shows it at the moment of reading."""

    def __init__(self, accessible):
        accessible.clear_cache()
        self.accessible = accessible
        self.separator = accessible.get_role() == Atspi.Role.SEPARATOR
        self.label = SEPARATOR if self.separator else accessible.get_name()
        self.sensitive = accessible.get_state_set().contains(Atspi.StateType.SENSITIVE)
        # "<mnemonic>;<key sequence>;<accelerator>"; an insensitive item offers no action
        actions = accessible.get_n_actions() if "Action" in accessible.get_interfaces() else 0
        with warnings.catch_warnings():  # its successor is newer than the library here
            warnings.simplefilter("ignore", DeprecationWarning)
            self.actions = [accessible.get_action_name(i) for i in range(actions)]
        self.accelerator = accessible.get_key_binding(0).split(";")[-1] if actions else ""


def read_menu_bar(bar):
    """[(submenu title, [Item, ...]), ...] in the menu bar's order."""
    return [(menu.get_name(), [Item(entry) for entry in children(menu)]) for menu in children(bar)]


class MenuBarTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = h.ReportServer()
        cls.addClassCleanup(cls.server.close)
        # GTK reaches the accessibility bus only when it is not told to stay away from it
        cls.app = h.Process(h.program("QUZ_E2E_APP_E2E"), h.Home(), env={"NO_AT_BRIDGE": "0"})
        cls.addClassCleanup(cls.app.stop)
        cls.window = h.wait_for_window(cls.app)
        cls.page = h.HostPage.open(cls.server, cls.app)
        accessible = h.wait_for(lambda: application(cls.app.pid), "the program in the accessibility tree")
        cls.bar = h.wait_for(lambda: find(accessible, Atspi.Role.MENU_BAR), "a menu bar in the accessibility tree")
        # as it is before the page has called anything that changes it
        cls.initial = read_menu_bar(cls.bar)

    def new_chat(self):
        [item] = [item for title, items in read_menu_bar(self.bar) for item in items if item.label == NEW_CHAT]
        return item

    def test_six_submenus_with_their_items_in_order(self):
        self.assertEqual([(title, [item.label for item in items]) for title, items in self.initial], MENU_BAR)

    def test_accelerators(self):
        for title, items in self.initial:
            for item in items:
                if not item.separator:
                    with self.subTest(submenu=title, item=item.label):
                        self.assertEqual(item.accelerator, ACCELERATORS.get(item.label, ""))

    def test_new_chat_is_the_only_item_that_starts_insensitive(self):
        insensitive = [item.label for _, items in self.initial for item in items
                       if not item.separator and not item.sensitive]
        self.assertEqual(insensitive, [NEW_CHAT])

    def test_new_chat_follows_set_new_chat_enabled(self):
        # each value twice: setting the state it already has changes nothing
        for enabled in (True, True, False, False, True, False):
            with self.subTest(enabled=enabled):
                self.assertEqual(self.page.invoke("set_new_chat_enabled", {"enabled": enabled}), (True, None))
                self.assertEqual(self.new_chat().sensitive, enabled)

    def test_set_new_chat_enabled_rejects_bad_arguments_and_keeps_the_state(self):
        for before in (True, False):
            self.page.call("set_new_chat_enabled", {"enabled": before})
            for args, wrong in BAD_ARGUMENTS:
                with self.subTest(before=before, args=wrong):
                    ok, error = self.page.invoke("set_new_chat_enabled", args)
                    self.assertFalse(ok, "the call was accepted")
                    self.assertIsInstance(error, str)
                    self.assertIn("enabled", error)
                    self.assertIn("set_new_chat_enabled", error)
                    self.assertEqual(self.new_chat().sensitive, before)

    def test_choosing_new_chat_sends_menu_new_chat_to_every_listener(self):
        listeners = 2
        for _ in range(listeners):
            self.page.listen("menu-new-chat")

        self.page.call("set_new_chat_enabled", {"enabled": False})
        item = self.new_chat()
        # an insensitive item cannot be chosen: GTK offers no action, or refuses it
        self.assertTrue("click" not in item.actions or not item.accessible.do_action(item.actions.index("click")))

        self.page.call("set_new_chat_enabled", {"enabled": True})
        item = self.new_chat()
        self.assertIn("click", item.actions)
        self.assertTrue(item.accessible.do_action(item.actions.index("click")))
        for _ in range(listeners):
            event = self.page.next_event("menu-new-chat")
            self.assertTrue(event["hasPayload"], event)
            self.assertIsNone(event["payload"])
        # Whatever else that choice sent went to the page before the answer to a later call.
        self.page.call("plugin:window|is_visible")
        self.assertEqual(self.server.pending(lambda m: m.get("kind") == "event"), [])


if __name__ == "__main__":
    unittest.main()
