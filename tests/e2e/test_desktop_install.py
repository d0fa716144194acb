"""`cmake --install` into a prefix of the test's own: the program in bin/, its desktop entry in
share/applications/ (valid, named 砚澜助手, its icon by name, its window class matching the
window) and its icons in share/icons/hicolor/. The installed program then finds its symbolic
tray icon in that icon folder, and its launch-at-login entry names the installed program."""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

import bridge_support as b
import desktop_support as d
import harness as h

APP_ID = "com.quzassistant"
# icon-theme size folder -> the picture's size
ICONS = {"32x32": (32, 32), "128x128": (128, 128), "256x256": (256, 256)}


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError(f"{path} is not a PNG picture")
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    """The keys of the [Desktop Entry] group, string escapes undone."""
    keys, group = {}, None
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = (part.strip() for part in line.split("=", 1))
                keys[key] = re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), "\\" + m.group(1)), value)
    return keys


def exec_argv(value):
    """An Exec value as the program and its arguments, by the desktop entry format's rules:
    words apart at blanks; in double quotes a backslash escapes '"', '`', '$' and itself;
    "%%" is "%"."""
    argv, i = [], 0
    while i < len(value):
        if value[i] in " \t":
            i += 1
            continue
        word = ""
        if value[i] == '"':
            i += 1
            while value[i] != '"':  # an unterminated quote ends in an IndexError
                if value[i] == "\\" and value[i + 1] in '"`$\\':
                    i += 1
                word += value[i]
                i += 1
            i += 1
        else:
            while i < len(value) and value[i] not in " \t":
                word += value[i]
                i += 1
        argv.append(word.replace("%%", "%"))
    return argv


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # blanks, a dollar sign, a quote and Chinese in the prefix: the entry must still name it
        cls.prefix = os.path.join(tempfile.mkdtemp(prefix="install-", dir=h._scratch()), "砚澜 $HOME \"x\" 前缀")
        result = subprocess.run([h.program("QUZ_E2E_CMAKE"), "--install", os.environ["QUZ_E2E_BUILD"],
                                 "--prefix", cls.prefix], capture_output=True, text=True, timeout=h.TIMEOUT)
        if result.returncode != 0:
            raise AssertionError(f"cmake --install failed:\n{result.stdout}\n{result.stderr}")
        cls.program = os.path.join(cls.prefix, "bin", "quz_assistant")
        cls.entry_path = os.path.join(cls.prefix, "share", "applications", f"{APP_ID}.desktop")
        cls.icons = os.path.join(cls.prefix, "share", "icons")

    def test_the_files_under_the_prefix(self):
        self.assertTrue(os.access(self.program, os.X_OK), self.program)
        self.assertTrue(os.path.isfile(self.entry_path), self.entry_path)
        for size, pixels in ICONS.items():
            with self.subTest(size=size):
                self.assertEqual(png_size(os.path.join(self.icons, "hicolor", size, "apps", f"{APP_ID}.png")), pixels)
        symbolic = os.path.join(self.icons, "hicolor", "symbolic", "apps", f"{APP_ID}-symbolic.svg")
        with open(symbolic, encoding="utf-8") as f:
            self.assertIn("<svg", f.read())

    def test_the_desktop_entry(self):
        result = subprocess.run(["desktop-file-validate", self.entry_path], capture_output=True, text=True,
                                timeout=h.TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("error", (result.stdout + result.stderr).lower())
        entry = desktop_entry(self.entry_path)
        self.assertEqual(entry.get("Type"), "Application")
        self.assertEqual(entry.get("Name"), "砚澜助手")
        self.assertEqual(entry.get("Icon"), APP_ID, "the icon goes by name, as the icon theme has it")
        self.assertEqual(exec_argv(entry["Exec"]), [self.program])
        # and as GLib reads it, which launches it on most desktops
        from gi.repository import GLib
        keys = GLib.KeyFile()
        keys.load_from_file(self.entry_path, GLib.KeyFileFlags.NONE)
        ok, argv = GLib.shell_parse_argv(keys.get_string("Desktop Entry", "Exec"))
        self.assertTrue(ok)
        self.assertEqual(argv, [self.program])

    def test_the_installed_program_as_the_entry_starts_it(self):
        entry = desktop_entry(self.entry_path)
        home = h.Home()
        app = h.Process(exec_argv(entry["Exec"])[0], home, name="installed")
        self.addCleanup(app.stop)
        window = h.wait_for_window(app)
        # docks and task bars group the window with the entry by its class
        self.assertEqual(h.wm_class(window), [entry["StartupWMClass"]] * 2)
        tray = lambda prop: h.get_property(h.tray_name(app), "/StatusNotifierItem", "org.kde.StatusNotifierItem", prop)
        h.wait_for(lambda: h.name_has_owner(h.tray_name(app)), "the tray item")
        self.assertEqual(tray("IconThemePath"), self.icons)
        self.assertEqual(tray("IconName"), f"{APP_ID}-symbolic")

    def test_launch_at_login_names_the_installed_program(self):
        # the end-to-end build of the same program, installed beside it, for its page
        installed = os.path.join(self.prefix, "bin", "quz_assistant_e2e")
        shutil.copy2(h.program("QUZ_E2E_APP_E2E"), installed)
        server = d.report_server(self)
        home = h.Home()
        app = h.Process(installed, home, name="installed-e2e")
        self.addCleanup(app.stop)
        h.wait_for_window(app)
        page = h.HostPage.open(server, app)
        self.assertIsNone(page.call("plugin:autostart|enable"))
        entry = desktop_entry(b.autostart_entry(home))
        self.assertEqual(exec_argv(entry["Exec"]), [installed, "--autostart"])
        self.assertIs(page.call("plugin:autostart|is_enabled"), True)


if __name__ == "__main__":
    unittest.main()
