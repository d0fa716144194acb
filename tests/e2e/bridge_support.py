"""What the command-bridge tests share: the program showing the bridge test page, and a
recording handler that stands in for the system's browser and mail program.

The bridge page (web/bridge/page.js) speaks the protocol of web/host.js, so harness.HostPage
drives it; its extra operations are listed at the top of that file.
"""

import json
import os
import socket
import subprocess
import uuid

import harness as h

PAGE = "/bridge/index.html"
# The loopback web server that serves the bridge page when it must not be the app's content.
REMOTE_PORT = 47815

# The schemes the recording handler is made the default for.
RECORDED_SCHEMES = ("http", "https", "mailto", "tel")


class Recorder:
    """A desktop entry in the home's data folder, made the default handler of RECORDED_SCHEMES
    in the home's mimeapps.list; every address it is started with is appended to a log."""

    DESKTOP_ID = "vantle-recorder.desktop"

    def __init__(self, home):
        self.home = home
        self.log = os.path.join(home.path, "opened.log")
        script = os.path.join(home.path, "recorder.sh")
        with open(script, "w", encoding="utf-8") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.log}'\n")
        os.chmod(script, 0o755)

        applications = os.path.join(home.xdg["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        mime_types = "".join(f"x-scheme-handler/{scheme};" for scheme in RECORDED_SCHEMES)
        with open(os.path.join(applications, self.DESKTOP_ID), "w", encoding="utf-8") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                    f'Exec="{script}" %u\nMimeType={mime_types}\n')
        with open(os.path.join(home.xdg["XDG_CONFIG_HOME"], "mimeapps.list"), "w", encoding="utf-8") as f:
            f.write("[Default Applications]\n")
            f.writelines(f"x-scheme-handler/{scheme}={self.DESKTOP_ID}\n" for scheme in RECORDED_SCHEMES)

    def check_gio_picks_it(self):
        """Fails unless GIO, in the home's environment, names the recorder for every scheme."""
        for scheme in RECORDED_SCHEMES:
            result = subprocess.run(["gio", "mime", f"x-scheme-handler/{scheme}"], env=self.home.env(),
                                    capture_output=True, text=True, timeout=h.TIMEOUT)
            first = result.stdout.splitlines()[0] if result.stdout else result.stderr.strip()
            if self.DESKTOP_ID not in first:
                raise AssertionError(f"GIO's default for {scheme}: is not the recorder: {first!r}")

    def opened(self):
        """The addresses opened so far, in order."""
        try:
            with open(self.log, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_opened(self, url):
        h.wait_for(lambda: url in self.opened(), f"the recorder to be started with {url}")

    def settle(self, page):
        """Returns once every address the program was asked to open before this call has been
        recorded: opens one more, unique address, and waits for it."""
        marker = f"https://example.com/barrier/{uuid.uuid4().hex}"
        page.call("plugin:opener|open_url", {"url": marker})
        self.wait_opened(marker)


class BridgePage(h.HostPage):
    def invoke_watching(self, process, cmd, args=None):
        """(ok, value) of a bridge call; fails as soon as the program ends instead of answering."""
        self._seq += 1
        seq = self._seq
        self._socket.send_text(json.dumps({"op": "invoke", "seq": seq, "cmd": cmd, "args": args or {}}))

        def answer():
            if not process.running():
                raise AssertionError(f"the program ended with status {process.popen.returncode} instead of "
                                     f"answering {cmd} {args or {}}")
            try:
                return self.server.take(lambda m: m.get("kind") == "result" and m.get("seq") == seq,
                                        f"the answer to {cmd}", timeout=0.2)
            except AssertionError:
                return None
        result = h.wait_for(answer, f"the page's answer to {cmd} {args or {}}", interval=0)
        return result["ok"], result["value"]


class BridgeApp:
    """The end-to-end program in a fresh home, its main window and the bridge page in it."""

    def __init__(self, home=None):
        self.home = home or h.Home()
        self.server = h.ReportServer()
        self.process = None
        try:
            self.process = h.Process(h.program("QUZ_E2E_APP_E2E"), self.home)
            self.window = h.wait_for_window(self.process)
            self.page = BridgePage.open(self.server, self.process, PAGE)
        except BaseException:
            self.close()
            raise

    def close(self):
        try:
            if self.process:
                self.process.stop()
        finally:
            # A listener closed while its thread waits in accept() keeps the port until that
            # returns; shutting it down first frees the port for the next class at once.
            try:
                self.server.listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.server.close()


def autostart_entry(home):
    """Where the program keeps its launch-at-login entry in that home."""
    return os.path.join(home.xdg["XDG_CONFIG_HOME"], "autostart", "com.quzassistant.desktop")


def desktop_entry_value(path, key):
    """The value of `key` in the [Desktop Entry] group of a desktop file, or None."""
    group = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and line.split("=", 1)[0].strip() == key:
                return line.split("=", 1)[1].strip()
    return None
