"""Updates in the real program against a local HTTPS release server: the page's check and
install commands, their progress messages, the updater's page commands, and the restart into
the installed program.

The release server listens on the end-to-end build's service port with a test CA made at test
time (the program trusts it through SSL_CERT_FILE). Packages are the newer end-to-end build
(version 1.5.0), signed at test time with minisign and the build's update key. The program
under test is always a copy in the test's own folder: a successful install replaces it.
"""

import hashlib
import json
import os
import shutil
import stat
import tempfile
import unittest

import harness as h
import release_server as rs

ENDPOINT = "/api/updates/linux/1.4.5"
PACKAGE = "/packages/quz_assistant-1.5.0"
ARGS = ["--autostart", "参数 two"]  # what the restarted program must get again
LATEST = "当前已是最新版本"
NOT_SIGNED = "the update's signature does not verify: the package is not the one that was signed"


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def cmdline(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return [a.decode() for a in f.read().split(b"\0")[:-1]]


_report = None


def report_server():
    """The module's one report server: a closed listener can keep its port while its accepting
    thread waits, so the tests share one instead of making one each."""
    global _report
    if _report is None:
        _report = h.ReportServer()
        unittest.addModuleCleanup(_report.close)
    _report.pending(lambda m: True)  # what an earlier test's program sent
    return _report


class UpdateRig:
    """A release server, a program copy in a folder of its own, and the packages to offer."""

    def __init__(self, cleanup, server=True, args=ARGS, env=None):
        """cleanup: addCleanup or addClassCleanup of the test that owns the rig."""
        self.cleanup = cleanup
        self.test = unittest.TestCase()  # for its assertions
        self.home = h.Home()
        self.folder = tempfile.mkdtemp(prefix="program-", dir=self.home.path)
        self.program = os.path.join(self.folder, "quz_assistant")
        shutil.copy2(h.program("QUZ_E2E_APP_E2E"), self.program)
        self.key = os.environ.get("QUZ_E2E_UPDATE_KEY")
        if not self.key or not os.path.isfile(self.key):
            raise unittest.SkipTest("QUZ_E2E_UPDATE_KEY names no key")
        self.report = report_server()
        self.server = None
        if server:
            self.start_server()
        # the package: the newer build, copied where the server reads it, signed by the tool
        self.package = os.path.join(self.home.path, "quz_assistant-1.5.0")
        shutil.copy2(h.program("QUZ_E2E_APP_E2E_NEXT"), self.package)
        self.signature = rs.sign(self.package, self.key)
        self.args = list(args)
        self.process = h.Process(self.program, self.home, self.args,
                                 env={"SSL_CERT_FILE": self.ca_file, **(env or {})})
        self.cleanup(self.process.stop)
        h.wait_for_window(self.process)
        self.page = self.open_page()
        self.test.assertEqual(self.version, "1.4.5")

    def start_server(self):
        if not hasattr(self, "ca_folder"):
            self.ca_folder = tempfile.mkdtemp(prefix="ca-", dir=self.home.path)
        self.server = rs.ReleaseServer(port=h.SERVICE_PORT, folder=self.ca_folder)
        self.cleanup(self.server.close)
        return self.server

    @property
    def ca_file(self):
        if not hasattr(self, "ca_folder"):
            self.ca_folder = tempfile.mkdtemp(prefix="ca-", dir=self.home.path)
            rs.make_test_ca(self.ca_folder)
        return os.path.join(self.ca_folder, "ca.pem")

    def open_page(self):
        """Sends the next entry page to updates.html and waits for it: (page, its version)."""
        try:
            self.report.take(lambda m: m.get("kind") == "report", "the entry page's report").reply(
                {"navigate": "/updates.html"})
            hello = self.report.take(lambda m: m.get("kind") == "hello", "the update page")
        except AssertionError as error:
            status = "running" if self.process.running() else f"ended with {self.process.popen.returncode}"
            raise AssertionError(f"{error} (program {status}):\n{self.process.stderr()}") from None
        self.version = hello["version"]
        return h.HostPage(self.report, hello)

    def offer(self, signature=None, notes=None, pub_date=None, **package_route):
        """The endpoint offers 1.5.0 with the package served as package_route says."""
        self.server.route(ENDPOINT, json=rs.release_document(
            "1.5.0", self.server.url(PACKAGE), signature or self.signature, notes=notes, pub_date=pub_date))
        self.server.route(PACKAGE, file=self.package, **package_route)

    def sign_another_file(self):
        """A signature by the right key, of another file (a copy of the running program)."""
        other = os.path.join(tempfile.mkdtemp(prefix="other-", dir=self.home.path), "quz_assistant")
        shutil.copy2(self.program, other)
        return rs.sign(other, self.key)

    def offer_nothing(self):
        self.server.route(ENDPOINT, status=204)

    def send(self, op, **fields):
        """Sends a request without waiting for its answer; its sequence number."""
        self.page._seq += 1
        self.page._socket.send_text(json.dumps({"op": op, "seq": self.page._seq, **fields}))
        return self.page._seq

    def channel_messages(self, seq, until="Downloaded"):
        """The channel messages of request seq, up to and with the one whose event is `until`."""
        out = []
        while not out or out[-1]["message"].get("event") != until:
            out.append(self.report.take(lambda m: m.get("kind") == "channel" and m.get("seq") == seq,
                                        f"channel message {len(out) + 1} of request {seq}").data)
        return out

    def assert_restarted_into_the_package(self, unanswered_seq):
        """The same process now runs the installed 1.5.0 with the same arguments; the request
        that installed was never answered."""
        page = self.open_page()
        self.test.assertEqual(self.version, "1.5.0")
        self.test.assertTrue(self.process.running(), self.process.stderr())
        self.test.assertEqual(cmdline(self.process.pid)[1:], self.args)
        self.test.assertEqual(os.path.realpath(f"/proc/{self.process.pid}/exe"), os.path.realpath(self.program))
        self.test.assertEqual(sha256(self.program), sha256(self.package))
        self.test.assertTrue(os.stat(self.program).st_mode & stat.S_IXUSR, "the installed program is not executable")
        self.test.assertEqual(self.report.pending(lambda m: m.get("kind") == "result" and m.get("seq") == unanswered_seq),
                              [], "the installing call was answered")
        self.test.assertEqual(sorted(os.listdir(self.folder)), ["quz_assistant"], "something was left beside it")
        return page

    def assert_still_the_old_program(self, before):
        self.test.assertTrue(self.process.running(), self.process.stderr())
        self.test.assertEqual(sha256(self.program), before)
        self.test.assertEqual(self.page.invoke("plugin:app|version"), (True, "1.4.5"))
        self.test.assertEqual(self.report.pending(lambda m: m.get("kind") in ("hello", "report")), [],
                              "the program restarted")
        self.test.assertEqual(sorted(os.listdir(self.folder)), ["quz_assistant"], "something was left beside it")


class CheckTest(unittest.TestCase):
    def test_answers_null_then_releases_with_and_without_notes_and_date(self):
        rig = UpdateRig(self.addCleanup)
        rig.offer_nothing()
        self.assertEqual(rig.page.invoke("check_for_update"), (True, None))
        [request] = rig.server.requests
        self.assertEqual((request.method, request.path), ("GET", ENDPOINT))
        self.assertIn("application/json", request.headers.get("accept", ""))

        cases = [
            ({}, {"body": None, "date": None, "version": "1.5.0"}),
            ({"notes": "修复若干问题", "pub_date": "2026-03-05T09:07:02.5+08:00"},
             {"body": "修复若干问题", "date": "2026-03-05 9:07:02.5 +08:00:00", "version": "1.5.0"}),
            ({"pub_date": "2026-01-01T00:00:00Z"}, {"body": None, "date": "2026-01-01 0:00:00.0 +00:00:00",
                                                    "version": "1.5.0"}),
            ({"pub_date": "2026-06-07T12:00:01.000000001-05:30"},
             {"body": None, "date": "2026-06-07 12:00:01.000000001 -05:30:00", "version": "1.5.0"}),
        ]
        for fields, expected in cases:
            with self.subTest(**fields):
                rig.offer(**fields)
                ok, info = rig.page.invoke("check_for_update")
                self.assertTrue(ok, info)
                self.assertEqual(info, expected)
                self.assertEqual(list(info), ["body", "date", "version"])
        # every call asked the endpoint anew
        self.assertEqual([r.path for r in rig.server.requests], [ENDPOINT] * (1 + len(cases)))

    def test_an_unreachable_endpoint_fails_and_a_later_call_checks_again(self):
        rig = UpdateRig(self.addCleanup, server=False)
        ok, text = rig.page.invoke("check_for_update")
        self.assertFalse(ok)
        self.assertIsInstance(text, str)
        self.assertTrue(text.startswith("cannot check for updates: "), text)
        rig.start_server()
        rig.offer_nothing()
        self.assertEqual(rig.page.invoke("check_for_update"), (True, None))
        rig.offer()
        self.assertEqual(rig.page.invoke("check_for_update")[1]["version"], "1.5.0")


class InstallTest(unittest.TestCase):
    def test_nothing_newer_fails_with_the_text_and_sends_no_message(self):
        rig = UpdateRig(self.addCleanup)
        rig.offer_nothing()
        before = sha256(rig.program)
        result = rig.page.request("invoke_channel", cmd="install_update", args={}, key="onEvent")
        self.assertEqual((result["ok"], result["value"]), (False, LATEST))
        self.assertEqual(rig.page.invoke("install_update_simple"), (False, LATEST))
        self.assertEqual(rig.report.pending(lambda m: m.get("kind") == "channel"), [])
        self.assertEqual([r.path for r in rig.server.requests], [ENDPOINT, ENDPOINT])
        rig.assert_still_the_old_program(before)

    def test_without_content_length_every_total_is_0_and_the_chunks_add_up_then_it_restarts(self):
        rig = UpdateRig(self.addCleanup)
        rig.offer(length=False)
        seq = rig.send("invoke_channel", cmd="install_update", args={}, key="onEvent")
        messages = rig.channel_messages(seq)
        progress, last = messages[:-1], messages[-1]
        self.assertEqual(last["text"], '{"event":"Downloaded"}')
        self.assertTrue(progress)
        for m in progress:
            self.assertEqual(set(m["message"]), {"event", "data"})
            self.assertEqual(m["message"]["event"], "Progress")
            self.assertEqual(m["message"]["data"]["total"], 0)
        self.assertEqual(sum(m["message"]["data"]["downloaded"] for m in progress), os.path.getsize(rig.package))
        package_request = [r for r in rig.server.requests if r.path == PACKAGE][0]
        self.assertIn("application/octet-stream", package_request.headers.get("accept", ""))
        rig.assert_restarted_into_the_package(seq)

    def test_with_content_length_every_total_is_the_package_size(self):
        rig = UpdateRig(self.addCleanup)
        rig.offer()
        seq = rig.send("invoke_channel", cmd="install_update", args={}, key="onEvent")
        messages = rig.channel_messages(seq)
        size = os.path.getsize(rig.package)
        self.assertEqual({m["message"]["data"]["total"] for m in messages[:-1]}, {size})
        downloaded = [m["message"]["data"]["downloaded"] for m in messages[:-1]]
        self.assertEqual(sum(downloaded), size)
        self.assertLess(max(downloaded), size, "one message for the whole package: no chunks reported")
        rig.assert_restarted_into_the_package(seq)

    def test_a_bad_signature_installs_nothing_and_the_program_keeps_running(self):
        rig = UpdateRig(self.addCleanup)
        rig.offer(signature=rig.sign_another_file())
        before = sha256(rig.program)
        result = rig.page.request("invoke_channel", cmd="install_update", args={}, key="onEvent")
        self.assertEqual((result["ok"], result["value"]), (False, NOT_SIGNED))
        events = [m["message"]["event"] for m in rig.report.pending(lambda m: m.get("kind") == "channel")]
        self.assertTrue(events and set(events) == {"Progress"}, events)  # no "Downloaded"
        self.assertEqual(rig.page.invoke("install_update_simple"), (False, NOT_SIGNED))
        rig.assert_still_the_old_program(before)

    def test_a_page_that_stopped_listening_still_installs_and_restarts(self):
        rig = UpdateRig(self.addCleanup)
        rig.offer()
        seq = rig.send("invoke_channel", cmd="install_update", args={}, key="onEvent", listen=False)
        rig.assert_restarted_into_the_package(seq)
        self.assertEqual(rig.report.pending(lambda m: m.get("kind") == "channel"), [])

    def test_install_update_simple_restarts_into_the_new_program(self):
        rig = UpdateRig(self.addCleanup)
        rig.offer()
        seq = rig.send("invoke", cmd="install_update_simple", args={})
        rig.assert_restarted_into_the_package(seq)


class PageCommandsTest(unittest.TestCase):
    def test_check_download_install_restarts(self):
        rig = UpdateRig(self.addCleanup)
        rig.offer_nothing()
        self.assertEqual(rig.page.invoke("plugin:updater|check"), (True, None))
        rig.offer(notes="说明", pub_date="2026-03-05T09:07:02.5+08:00")
        ok, update = rig.page.invoke("plugin:updater|check", {"options": {}})
        self.assertTrue(ok, update)
        self.assertEqual({k: v for k, v in update.items() if k != "rid"},
                         {"currentVersion": "1.4.5", "version": "1.5.0", "date": "2026-03-05T09:07:02.5+08:00",
                          "body": "说明"})
        result = rig.page.request("invoke_channel", cmd="plugin:updater|download", args={"rid": update["rid"]},
                                  key="onEvent")
        self.assertEqual((result["ok"], result["value"]), (True, None))
        messages = [m["message"] for m in rig.report.pending(lambda m: m.get("kind") == "channel")]
        self.assertEqual(messages[-1], {"event": "Downloaded"})
        self.assertEqual(sum(m["data"]["downloaded"] for m in messages[:-1]), os.path.getsize(rig.package))
        seq = rig.send("invoke", cmd="plugin:updater|install", args={"rid": update["rid"]})
        rig.assert_restarted_into_the_package(seq)

    def test_an_unverified_package_is_never_installed(self):
        rig = UpdateRig(self.addCleanup)
        rig.offer(signature=rig.sign_another_file())
        before = sha256(rig.program)
        ok, update = rig.page.invoke("plugin:updater|check")
        self.assertTrue(ok, update)
        for command in ("download", "download_and_install"):
            with self.subTest(command):
                result = rig.page.request("invoke_channel", cmd=f"plugin:updater|{command}",
                                          args={"rid": update["rid"]}, key="onEvent")
                self.assertEqual((result["ok"], result["value"]), (False, NOT_SIGNED))
        self.assertEqual(rig.page.invoke("plugin:updater|install", {"rid": update["rid"]}),
                         (False, "the update has not been downloaded: call download first"))
        rig.assert_still_the_old_program(before)

    def test_download_and_install_restarts(self):
        rig = UpdateRig(self.addCleanup)
        rig.offer()
        ok, update = rig.page.invoke("plugin:updater|check")
        self.assertTrue(ok, update)
        seq = rig.send("invoke_channel", cmd="plugin:updater|download_and_install", args={"rid": update["rid"]},
                       key="onEvent")
        self.assertEqual(rig.channel_messages(seq)[-1]["message"], {"event": "Downloaded"})
        rig.assert_restarted_into_the_package(seq)


if __name__ == "__main__":
    unittest.main()
