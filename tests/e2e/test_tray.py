"""The tray icon: a StatusNotifierItem on the session bus, registered with the tray host."""

import contextlib
import os
import subprocess
import unittest

import harness as h

PATH = "/StatusNotifierItem"
INTERFACE = "org.kde.StatusNotifierItem"
ICON_SIZE = 44


class Watcher:
    """e2e_sni_watcher: owns org.kde.StatusNotifierWatcher and logs every registration."""

    def __init__(self, home):
        self.log = os.path.join(home.path, "watcher.log")
        with open(self.log, "wb") as out:
            self.popen = subprocess.Popen([h.program("QUZ_E2E_SNI_WATCHER")], stdout=out,
                                          stderr=subprocess.STDOUT, env=home.env())
        h.wait_for(lambda: "ready" in self.lines() or self.failed(), "the watcher to own its name")
        if self.failed():
            raise AssertionError(f"the watcher did not start: {self.lines()}")

    def lines(self):
        with open(self.log, encoding="utf-8") as f:
            return f.read().splitlines()

    def failed(self):
        return self.popen.poll() is not None

    def registrations(self):
        return [line.split()[1:] for line in self.lines() if line.startswith("registered ")]

    def stop(self):
        self.popen.terminate()
        self.popen.wait(h.TIMEOUT)


class TrayItemTest(unittest.TestCase):
    def start(self, stack, watcher_first):
        """Starts the program and a tray host, in either order; returns the item's bus name."""
        home = h.Home()
        if watcher_first:
            watcher = Watcher(home)
            stack.callback(watcher.stop)
        app = h.Process(h.program("QUZ_E2E_APP"), home)
        stack.callback(app.stop)
        name = f"org.kde.StatusNotifierItem-{app.pid}-1"
        h.wait_for(lambda: not app.running() or h.name_has_owner(name), f"{name} on the bus")
        self.assertTrue(app.running(), app.stderr())
        if not watcher_first:
            watcher = Watcher(home)
            stack.callback(watcher.stop)
        return name, watcher

    def test_item_properties(self):
        with contextlib.ExitStack() as stack:
            name, _ = self.start(stack, watcher_first=True)
            self.check_properties(name)

    def check_properties(self, name):
        get = lambda prop: h.get_property(name, PATH, INTERFACE, prop)
        self.assertEqual(get("Id"), "main-tray")
        self.assertEqual(get("Title"), "砚澜助手")
        self.assertIs(get("ItemIsMenu"), False)

        tooltip = get("ToolTip")  # (icon name, icon pictures, title, description)
        self.assertEqual(len(tooltip), 4, tooltip)
        self.assertEqual(tooltip[2], "砚澜助手")

        icons = get("IconPixmap")
        self.assertEqual(len(icons), 1, "one picture")
        width, height, pixels = icons[0]
        self.assertEqual((width, height), (ICON_SIZE, ICON_SIZE))
        self.assertEqual(len(pixels), ICON_SIZE * ICON_SIZE * 4, "ARGB32 pixels")
        self.assertTrue(any(pixels[0::4]), "every pixel is transparent")

    def test_registers_with_the_tray_host(self):
        for watcher_first in (True, False):
            with self.subTest(watcher="before the program" if watcher_first else "after the program"), \
                    contextlib.ExitStack() as stack:
                name, watcher = self.start(stack, watcher_first)
                owner = h.gdbus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus.GetNameOwner", name)[0]
                registrations = h.wait_for(watcher.registrations, "a RegisterStatusNotifierItem call")
                self.assertEqual(len(registrations), 1, registrations)
                service, sender = registrations[0]
                self.assertEqual(sender, owner)
                self.assertIn(service, (name, PATH))


if __name__ == "__main__":
    unittest.main()
