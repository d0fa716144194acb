"""read_clipboard_files: the files another program has copied, or else the PNG picture it copied,
saved to a file of ours; nothing for anything else."""

import os
import re
import shutil
import subprocess
import time
import unittest
import urllib.parse

import harness as h

PICTURE = re.compile(r"粘贴图片-(0|[1-9][0-9]*)\.png")
with open(os.path.join(h.WEB, "logo.png"), "rb") as f:
    PNG = f.read()


def file_url(path, host=""):
    return f"file://{host}{urllib.parse.quote(path)}"


def uri_list(*urls):
    return "".join(url + "\r\n" for url in urls).encode()


def clipboard(target):
    """What the clipboard's owner answers for the target, or None when it answers nothing."""
    result = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target],
                            capture_output=True, timeout=h.TIMEOUT)
    return result.stdout if result.returncode == 0 else None


class Copy:
    """Another program's copy on the CLIPBOARD selection, {target: bytes}, served until the copy
    is closed.

    by "xclip": one target, copied the way a user copies from a shell. xclip answers a request
    for any target with its data, so it only serves cases in which the program under test asks
    for nothing but what was copied, or gets the right answer from the data anyway.
    by "owner": e2e_clipboard_owner, which offers several targets at once and refuses the ones
    it does not offer, as GTK programs do."""

    def __init__(self, home, offers, by):
        self.log = os.path.join(home.path, "copy.log")
        with open(self.log, "wb") as log:
            if by == "xclip":
                [(target, data)] = offers.items()
                # -quiet: in the foreground, so that it ends when it is killed
                self.popen = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i"],
                                              stdin=subprocess.PIPE, stdout=log, stderr=log)
                self.popen.stdin.write(data)
                self.popen.stdin.close()
            else:
                args = []
                for i, (target, data) in enumerate(offers.items()):
                    path = os.path.join(home.path, f"offer-{i}")
                    with open(path, "wb") as f:
                        f.write(data)
                    args.append(f"{target}={path}")
                self.popen = subprocess.Popen([h.program("QUZ_E2E_CLIPBOARD_OWNER"), *args], stdout=log, stderr=log)

        def served():  # by this copy, not by one before it
            if self.popen.poll() is not None:
                with open(self.log, errors="replace") as f:
                    raise AssertionError(f"the copying program ended with status {self.popen.returncode}: {f.read()}")
            return all(clipboard(target) == data for target, data in offers.items())
        try:
            h.wait_for(served, f"the clipboard to offer {list(offers)}")
        except BaseException:
            self.close()
            raise

    def close(self):
        self.popen.kill()
        self.popen.wait()


class ClipboardFilesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = h.ReportServer()
        cls.addClassCleanup(cls.server.close)
        cls.home = h.Home()
        cls.tmpdir = os.path.join(cls.home.path, "tmp")
        os.makedirs(cls.tmpdir)  # the web engine needs it from the start
        cls.pictures = os.path.join(cls.tmpdir, "quz-clipboard")
        cls.app = h.Process(h.program("QUZ_E2E_APP_E2E"), cls.home, env={"TMPDIR": cls.tmpdir})
        cls.addClassCleanup(cls.app.stop)
        h.wait_for_window(cls.app)
        cls.page = h.HostPage.open(cls.server, cls.app)

        docs = os.path.join(cls.home.path, "文稿")
        os.makedirs(docs)
        # in this order on the clipboard, which is not the order of their names
        cls.files = [os.path.join(docs, "月度 报告#1.pdf"), os.path.join(docs, "notes.txt")]
        for path in cls.files:
            with open(path, "w") as f:
                f.write("x")
        cls.docs = docs

    def copy(self, offers, by="owner"):
        copy = Copy(self.home, offers, by)
        self.addCleanup(copy.close)
        return copy

    def read(self):
        return self.page.call("read_clipboard_files")

    def saved_pictures(self):
        return sorted(os.listdir(self.pictures)) if os.path.isdir(self.pictures) else []

    def test_file_urls_come_back_as_paths_in_clipboard_order(self):
        first, second = self.files
        web = "https://example.com/picture.png"
        cases = [
            ("two files", "xclip", [file_url(first), file_url(second)], [first, second]),
            ("the host localhost", "xclip", [file_url(first, "localhost")], [first]),
            ("a folder", "xclip", [file_url(self.docs) + "/"], [self.docs]),
            ("a web address among them", "xclip", [file_url(second), web, file_url(first)], [second, first]),
            ("only a web address", "owner", [web], []),
        ]
        for name, by, urls, paths in cases:
            with self.subTest(name, by=by):
                copy = self.copy({"text/uri-list": uri_list(*urls)}, by)
                self.assertEqual(self.read(), paths)
                copy.close()

    def test_a_png_picture_is_saved_and_its_path_returned(self):
        shutil.rmtree(self.pictures, ignore_errors=True)  # the command makes the folder
        self.copy({"image/png": PNG}, "xclip")
        before = time.time_ns() // 1_000_000
        result = self.read()
        after = time.time_ns() // 1_000_000
        self.assertEqual(len(result), 1, result)
        folder, name = os.path.split(result[0])
        self.assertEqual(folder, self.pictures)
        match = PICTURE.fullmatch(name)
        self.assertTrue(match, f"{name} is not 粘贴图片-<milliseconds>.png")
        self.assertTrue(before <= int(match.group(1)) <= after,
                        f"{match.group(1)} is not a time in ms between {before} and {after}")
        with open(result[0], "rb") as f:
            self.assertEqual(f.read(), PNG)

    def test_files_win_over_a_picture_copied_with_them(self):
        first, second = self.files
        saved = self.saved_pictures()
        self.copy({"text/uri-list": uri_list(file_url(first), file_url(second)), "image/png": PNG})
        self.assertEqual(self.read(), [first, second])
        self.assertEqual(self.saved_pictures(), saved, "the picture was saved as well")

    def test_nothing_that_is_files_or_a_png_gives_the_empty_list(self):
        text = file_url(self.files[0]).encode()
        cases = [
            ("plain text that reads like a file URL", {"UTF8_STRING": text, "text/plain": text}),
            ("a picture in another format", {"image/jpeg": b"\xff\xd8\xff\xe0\0\x10JFIF\0"}),
        ]
        saved = self.saved_pictures()
        for name, offers in cases:
            with self.subTest(name):
                copy = self.copy(offers)
                self.assertEqual(self.read(), [])
                copy.close()
        with self.subTest("an empty clipboard"):
            h.wait_for(lambda: clipboard("TARGETS") is None, "the clipboard to have no owner")
            self.assertEqual(self.read(), [])
        self.assertEqual(self.saved_pictures(), saved)

    def test_a_file_in_the_way_of_the_folder_gives_the_empty_list(self):
        shutil.rmtree(self.pictures, ignore_errors=True)
        with open(self.pictures, "w") as f:
            f.write("in the way")
        self.addCleanup(os.remove, self.pictures)
        self.copy({"image/png": PNG})
        self.assertEqual(self.read(), [])
        with open(self.pictures) as f:
            self.assertEqual(f.read(), "in the way")


if __name__ == "__main__":
    unittest.main()
