"""The menu bar's update flow in the real program: 检查更新 checks, asks, checks again, installs
and restarts, with native message dialogs that the test reads and answers through the
accessibility tree, as a screen reader user would, and log lines on standard output."""

import unittest
import warnings

import harness as h
import release_server as rs
import test_updates as tu
from test_menu_bar import Atspi, children, find, application

LOG_FOUND = "[updater] 发现新版本 1.5.0，弹确认框"
LOG_CANCELLED = "[updater] 用户取消更新"
LOG_CONFIRMED = "[updater] 用户确认更新，开始下载安装"
LOG_GONE = "[updater] 二次检查：无更新"
LOG_INSTALLING = "[updater] 检测到更新，下载安装中"
LOG_RESTARTING = "[updater] 下载安装完成，重启"
ASK = ("发现新版本", "发现新版本 1.5.0，是否立即更新？", ["取消", "立即更新"])
OK = "确定"  # the message-dialog facility's one default button
DIALOG_ROLES = (Atspi.Role.ALERT, Atspi.Role.DIALOG)


def click(accessible, what):
    with warnings.catch_warnings():  # its successor is newer than the library here
        warnings.simplefilter("ignore", DeprecationWarning)
        actions = [accessible.get_action_name(i) for i in range(accessible.get_n_actions())]
    if "click" not in actions or not accessible.do_action(actions.index("click")):
        raise AssertionError(f"clicking {what} failed")


def texts(accessible, role):
    out = []
    for child in children(accessible):
        if child.get_role() == role:
            out.append(child)
        out.extend(texts(child, role))
    return out


class Dialog:
    """One message dialog as the accessibility tree shows it."""

    def __init__(self, accessible):
        self.accessible = accessible
        self.title = accessible.get_name()
        labels = [label.get_name() for label in texts(accessible, Atspi.Role.LABEL)]
        self.message = next((text for text in labels if text), "")
        self.buttons = {b.get_name(): b for b in texts(accessible, Atspi.Role.PUSH_BUTTON)}

    def shown(self):
        return self.title, self.message, sorted(self.buttons)

    def choose(self, label):
        click(self.buttons[label], f"{label!r} in {self.title!r}")


class FlowRig(tu.UpdateRig):
    def __init__(self, cleanup):
        super().__init__(cleanup, env={"NO_AT_BRIDGE": "0"})
        self.mark = 0

    def accessible(self):
        return h.wait_for(lambda: application(self.process.pid), "the program in the accessibility tree")

    def dialogs(self):
        app = application(self.process.pid)
        if app is None:
            return []
        found = []
        for window in children(app):
            try:
                if window is not None and window.get_role() in DIALOG_ROLES:
                    found.append(Dialog(window))
            except Exception:  # a dialog that went away meanwhile
                continue
        return found

    def wait_dialogs(self, count, what):
        return h.wait_for(lambda: (lambda d: d if len(d) == count else None)(self.dialogs()), what)

    def wait_no_dialog(self):
        h.wait_for(lambda: not self.dialogs(), "every dialog to close")

    def choose(self, submenu, label):
        bar = h.wait_for(lambda: find(self.accessible(), Atspi.Role.MENU_BAR), "the menu bar")
        [menu] = [m for m in children(bar) if m.get_name() == submenu]
        [item] = [i for i in children(menu) if i.get_name() == label]
        click(item, f"{submenu} > {label}")

    def choose_check_update(self, submenu="砚澜助手"):
        self.choose(submenu, "检查更新")

    def log_lines(self):
        """The "[updater] " lines written since the last call of start_run()."""
        with open(self.process.stdout_path, encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
        return [line for line in lines[self.mark:] if line.startswith("[updater] ")]

    def start_run(self, submenu="砚澜助手"):
        with open(self.process.stdout_path, encoding="utf-8", errors="replace") as f:
            self.mark = len(f.read().split("\n")) - 1
        self.choose_check_update(submenu)

    def wait_lines(self, lines):
        h.wait_for(lambda: self.log_lines() == lines, f"the log lines {lines} (so far {self.log_lines()})")


class DialogFlowTest(unittest.TestCase):
    """Runs that end with the program as it was; one program for all of them."""

    @classmethod
    def setUpClass(cls):
        cls.rig = FlowRig(cls.addClassCleanup)
        cls.before = tu.sha256(cls.rig.program)

    def tearDown(self):
        for dialog in self.rig.dialogs():
            dialog.choose(next(iter(dialog.buttons)))
        self.rig.wait_no_dialog()
        self.assertTrue(self.rig.process.running(), self.rig.process.stderr())
        self.assertEqual(tu.sha256(self.rig.program), self.before)

    def test_nothing_newer_is_shown_without_holding_a_task(self):
        self.rig.offer_nothing()
        # more runs than the runtime has workers: none of them waits for its dialog
        runs = 9
        for i in range(runs):
            self.rig.start_run("砚澜助手" if i % 2 else "帮助")
        dialogs = self.rig.wait_dialogs(runs, f"{runs} dialogs")
        for dialog in dialogs:
            self.assertEqual(dialog.shown(), ("检查更新", "当前没有可用的更新。", [OK]))
        self.assertEqual(self.rig.page.invoke("check_for_update"), (True, None))
        self.assertEqual(self.rig.log_lines(), [])

    def test_an_unreachable_endpoint_is_shown(self):
        self.rig.server.close()
        self.addCleanup(self.rig.start_server)
        self.rig.start_run()
        [dialog] = self.rig.wait_dialogs(1, "the failed check's dialog")
        title, message, buttons = dialog.shown()
        self.assertEqual((title, buttons), ("检查更新", [OK]))
        self.assertTrue(message.startswith("检查更新失败：cannot check for updates: "), message)
        self.assertEqual(self.rig.log_lines(), [])

    def test_cancelling_the_question(self):
        self.rig.offer()
        self.rig.server.clear_requests()
        self.rig.start_run()
        [dialog] = self.rig.wait_dialogs(1, "the question")
        self.assertEqual(dialog.shown(), ASK)
        self.assertEqual(self.rig.log_lines(), [LOG_FOUND])  # written before the dialog, which holds the run
        dialog.choose("取消")
        self.rig.wait_lines([LOG_FOUND, LOG_CANCELLED])
        self.rig.wait_no_dialog()
        self.assertEqual([r.path for r in self.rig.server.requests], [tu.ENDPOINT])

    def test_update_gone_at_the_second_check(self):
        self.rig.offer()
        self.rig.start_run()
        [dialog] = self.rig.wait_dialogs(1, "the question")
        self.rig.offer_nothing()
        dialog.choose("立即更新")
        [up_to_date] = self.rig.wait_dialogs(1, "the up-to-date dialog")
        self.assertEqual(up_to_date.shown(), ("检查更新", "当前已是最新版本", [OK]))
        self.assertEqual(self.rig.log_lines(), [LOG_FOUND, LOG_CONFIRMED, LOG_GONE])
        up_to_date.choose(OK)
        self.rig.wait_no_dialog()
        self.assertEqual(self.rig.log_lines(), [LOG_FOUND, LOG_CONFIRMED, LOG_GONE])

    def test_a_bad_signature_is_logged_and_shown(self):
        self.rig.offer(signature=self.rig.sign_another_file())
        self.rig.start_run("帮助")
        [dialog] = self.rig.wait_dialogs(1, "the question")
        dialog.choose("立即更新")
        [failed] = self.rig.wait_dialogs(1, "the failed download's dialog")
        message = "下载更新失败：" + tu.NOT_SIGNED
        self.assertEqual(failed.shown(), ("更新失败", message, [OK]))
        self.assertEqual(self.rig.log_lines(), [LOG_FOUND, LOG_CONFIRMED, LOG_INSTALLING, "[updater] " + message])


class SuccessfulFlowTest(unittest.TestCase):
    def test_success_logs_in_order_and_restarts_without_a_further_dialog(self):
        rig = FlowRig(self.addCleanup)
        rig.offer()
        rig.start_run()
        [dialog] = rig.wait_dialogs(1, "the question")
        self.assertEqual(dialog.shown(), ASK)
        dialog.choose("立即更新")
        page = rig.assert_restarted_into_the_package(unanswered_seq=0)
        self.assertEqual(rig.log_lines(), [LOG_FOUND, LOG_CONFIRMED, LOG_INSTALLING, LOG_RESTARTING])
        self.assertEqual(rig.dialogs(), [])
        # the new program asks for releases newer than its own version
        rig.server.route("/api/updates/linux/1.5.0", status=204)
        self.assertEqual(page.invoke("check_for_update"), (True, None))


class QuitTest(unittest.TestCase):
    def test_quitting_while_the_question_waits_ends_the_run_and_the_program(self):
        rig = FlowRig(self.addCleanup)
        rig.offer()
        rig.start_run()
        [dialog] = rig.wait_dialogs(1, "the question")
        rig.choose("砚澜助手", "退出砚澜助手")
        # the run's task is answered "not OK" instead of waiting for a loop that has ended
        self.assertEqual(rig.process.wait(), 0, rig.process.stderr())
        self.assertEqual(rig.log_lines(), [LOG_FOUND, LOG_CANCELLED])
        self.assertEqual(tu.sha256(rig.program), tu.sha256(h.program("QUZ_E2E_APP_E2E")))


if __name__ == "__main__":
    unittest.main()
