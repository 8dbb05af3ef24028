"""The password prompt and the traditional decryption in the real stub under
wine64.

Encrypted self-extractors are made by tolvar-build (--password-file, with and
without data descriptors) and from archives that Info-ZIP zip encrypted; what
the stub extracts is compared with what Info-ZIP unzip -P extracts from the
same file. The prompt is worked through the test driver like a person would:
typing into its field (control 402) and pressing OK or Cancel. The driver types
Unicode text; the prompt is an ANSI dialog, so Windows hands the stub the bytes
of the Windows-1252 code page, and a non-ASCII password is given to the builder
in those bytes."""

import os
import random
import shutil
import subprocess
import time
import zipfile

import sfx_files
import winebench as wb
from test_startup import PRODUCT, StubTest
from winebench import IDOK

PROMPT_TITLE = "Tolvar Self-Extractor - Password"
PROMPT_TEXT = "This self-extracting Zip file is password protected.\n\nPlease type the &password:"
NO_PASSWORD = "No password specified"
WRONG_PASSWORD = "Incorrect password specified"
SFX_FLAG_PASSWORD = 0x100
ES_PASSWORD = 0x20
IDC_FOLDER, IDC_STATUS, IDC_PASSWORD_TEXT, IDC_PASSWORD = 106, 109, 401, 402


def source_tree(root):
    """Files for every path of the decryption: chunk-crossing deflated text,
    incompressible bytes (kept stored), an empty file, a nested folder."""
    rng = random.Random(5)
    files = {
        "a_readme.txt": b"Encrypted test archive.\r\n",
        "b_empty.dat": b"",
        "c_words.txt": b"\n".join(b"line %d of the words" % i for i in range(4000)),
        "d_docs/deep/notes.txt": b"notes " * 900,
        "e_noise.bin": bytes(rng.getrandbits(8) for _ in range(9000)),
    }
    for name, data in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        os.utime(path, (1262347200, 1262347200))
    return root


def tree(root):
    """{relative path: bytes} of every file below root."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def refused_password(archive, name):
    """A wrong password that fails the entry's check byte, as Python's zipfile
    finds it."""
    with zipfile.ZipFile(archive) as z:
        for i in range(16):
            candidate = "wrong%d" % i
            try:
                z.open(name, pwd=candidate.encode()).close()
            except RuntimeError:
                return candidate
    raise AssertionError("zipfile refused none of the wrong passwords")


class PasswordTest(StubTest):
    needs_builder = True

    def setUp(self):
        self.case = self.work / self.id().rsplit(".", 1)[-1]
        shutil.rmtree(self.case, ignore_errors=True)
        self.case.mkdir(parents=True)

    def unzip_reference(self, exe, password):
        """What Info-ZIP unzip -P extracts from the file: the oracle."""
        target = self.case / "unzip"
        subprocess.run([b"unzip", b"-q", b"-o", b"-P", password, os.fsencode(exe), b"-d", os.fsencode(target)],
                       check=True, capture_output=True, timeout=60)
        return tree(target)

    def open_dialog(self, exe):
        program = self.bench.launch(exe)
        self.addCleanup(lambda: program.running() and program.kill())
        hwnd, _ = self.bench.wait_window(PRODUCT + " - " + exe.name, exe=program.name, timeout=20)
        return program, hwnd

    def unzip(self, hwnd, folder):
        self.bench.set_text(IDC_FOLDER, self.bench.windows_path(folder), hwnd=hwnd)
        self.bench.click(IDOK, hwnd=hwnd)

    def wait_prompt(self, program):
        hwnd, title = self.bench.wait_window(PROMPT_TITLE, exe=program.name)
        self.assertEqual(title, PROMPT_TITLE)
        return hwnd

    def confirm(self, prompt, text):
        self.bench.set_text(IDC_PASSWORD, text, hwnd=prompt)
        self.bench.click(IDOK, hwnd=prompt)
        self.bench.wait_gone(prompt)

    def expect_box(self, program, text, icon):
        box = program.wait_box(timeout=20)
        self.assertEqual((box.caption, box.text, box.buttons, box.icon), (PRODUCT, text, ["IDOK"], icon))
        program.press_box(IDOK, box=box)

    def expect_success(self, program, hwnd, files):
        self.expect_box(program, "%d file(s) unzipped successfully" % files, "none")
        self.assertTrue(wb.wait_until(lambda: self.bench.control_state(IDOK, hwnd=hwnd)["enabled"]))

    def close(self, program, hwnd):
        self.bench.click(2, hwnd=hwnd)
        self.assertEqual(program.wait(), 0)

    def prompt_shown(self, program):
        return any(w["title"] == PROMPT_TITLE and w["visible"] == "1" for w in self.bench.list_windows(exe=program.name))

    def test_prompt_comes_first_and_the_right_password_extracts_what_unzip_does(self):
        src = source_tree(self.case / "src")
        # A Windows-1252 password typed as Unicode; and the longest password,
        # typed with 46 characters more than the field takes.
        longest = ("Long password 0123456789 " * 11)[:254]
        cases = [
            ("crc-check", "Gr\u00fc\u00dfe 1", [], "Gr\u00fc\u00dfe 1"),
            ("time-check", longest, ["--data-descriptors"], longest + "x" * 46),
        ]
        for name, password, options, typed in cases:
            with self.subTest(name):
                secret = self.case / (name + ".txt")
                secret.write_bytes(password.encode("cp1252") + b"\n")
                exe = sfx_files.build(self.case / (name + ".exe"), src, "--password-file", secret, *options)
                self.assertTrue(sfx_files.read_config(exe.read_bytes(), "flags") & SFX_FLAG_PASSWORD)
                expected = self.unzip_reference(exe, password.encode("cp1252"))
                self.assertEqual(expected, tree(src))

                program, hwnd = self.open_dialog(exe)
                out = self.case / ("out-" + name)
                self.unzip(hwnd, out)
                prompt = self.wait_prompt(program)
                self.assertEqual(self.bench.read_control(IDC_PASSWORD_TEXT, hwnd=prompt), PROMPT_TEXT)
                field = self.bench.control_state(IDC_PASSWORD, hwnd=prompt)
                self.assertEqual((field["class"], field["visible"]), ("Edit", True))
                self.assertTrue(field["style"] & ES_PASSWORD, "the field masks what is typed")
                self.assertEqual(self.bench.focus(hwnd=prompt), IDC_PASSWORD)
                self.assertFalse(self.bench.control_state(IDOK, hwnd=hwnd)["enabled"], "the owner waits")
                self.assertFalse(out.exists(), "nothing is extracted before the password")

                # OK with nothing typed is ignored: the prompt stays open.
                self.bench.click(IDOK, hwnd=prompt)
                time.sleep(0.5)
                self.assertTrue(self.prompt_shown(program))
                self.assertFalse(out.exists())

                self.confirm(prompt, typed)
                self.expect_success(program, hwnd, len(expected))
                self.assertEqual(tree(out), expected)
                self.close(program, hwnd)

    def test_wrong_password_stops_at_the_encrypted_entry_and_keeps_the_files_before(self):
        # Info-ZIP zip: a plain entry, an encrypted one, a plain one after it.
        src = self.case / "src"
        src.mkdir()
        for name in ("a_plain.txt", "b_secret.txt", "c_after.txt"):
            (src / name).write_bytes(name.encode() * 300)
        subprocess.run(["zip", "-q", "../mixed.zip", "a_plain.txt"], cwd=src, check=True)
        subprocess.run(["zip", "-q", "-P", "right", "../mixed.zip", "b_secret.txt"], cwd=src, check=True)
        subprocess.run(["zip", "-q", "../mixed.zip", "c_after.txt"], cwd=src, check=True)
        exe = sfx_files.build(self.case / "mixed.exe", self.case / "mixed.zip")
        # zip draws a fresh random header each time and 1 password in 256
        # passes its one check byte: type one that Python's zipfile refuses.
        wrong = refused_password(self.case / "mixed.zip", "b_secret.txt")

        program, hwnd = self.open_dialog(exe)
        out = self.case / "out"
        self.unzip(hwnd, out)
        self.confirm(self.wait_prompt(program), wrong)
        self.expect_box(program, WRONG_PASSWORD, "error")
        self.assertEqual(program.wait(), 5)  # the dialog ends after a failed run
        self.assertEqual(tree(out), {"a_plain.txt": (src / "a_plain.txt").read_bytes()})

    def test_encrypted_entry_without_the_prompt_says_no_password_specified(self):
        src = source_tree(self.case / "src")
        built = sfx_files.build(self.case / "asked.exe", src, "--password", "secret")
        flags = sfx_files.read_config(built.read_bytes(), "flags")
        exe = sfx_files.with_config(built, self.case / "unasked.exe", flags=flags & ~SFX_FLAG_PASSWORD)

        program, hwnd = self.open_dialog(exe)
        out = self.case / "out"
        self.unzip(hwnd, out)
        self.expect_box(program, NO_PASSWORD, "error")
        self.assertFalse(self.prompt_shown(program))
        self.assertEqual(program.wait(), 5)  # the dialog ends after a failed run
        self.assertEqual(tree(out), {}, "no file is made for the encrypted entry")

    def test_second_unzip_after_an_encrypted_last_entry_asks_again(self):
        src = source_tree(self.case / "src")
        exe = sfx_files.build(self.case / "again.exe", src, "--password", "first pass")
        expected = tree(src)
        program, hwnd = self.open_dialog(exe)
        out = self.case / "out"
        self.unzip(hwnd, out)
        self.confirm(self.wait_prompt(program), "first pass")
        self.expect_success(program, hwnd, len(expected))
        self.assertEqual(tree(out), expected)
        shutil.rmtree(out)

        # The prompt comes back empty; Cancel cancels the command: no run, no
        # box, and Unzip can be pressed again.
        self.unzip(hwnd, out)
        prompt = self.wait_prompt(program)
        self.assertEqual(self.bench.read_control(IDC_PASSWORD, hwnd=prompt), "")
        self.bench.click(2, hwnd=prompt)
        self.bench.wait_gone(prompt)
        self.assertTrue(wb.wait_until(lambda: self.bench.control_state(IDOK, hwnd=hwnd)["enabled"]))
        self.assertFalse(out.exists())
        self.assertEqual([w for w in self.bench.list_windows(exe=program.name)
                          if w["visible"] == "1" and w["hwnd"] != hwnd], [])

        # Asked once more, a password typed then extracts again.
        self.unzip(hwnd, out)
        self.confirm(self.wait_prompt(program), "first pass")
        self.expect_success(program, hwnd, len(expected))
        self.assertEqual(tree(out), expected)
        self.close(program, hwnd)

    def test_unzip_after_a_plain_last_entry_reuses_the_password_without_asking(self):
        src = self.case / "src"
        src.mkdir()
        (src / "a_secret.txt").write_bytes(b"secret " * 500)
        (src / "b_plain.txt").write_bytes(b"plain")
        subprocess.run(["zip", "-q", "-P", "kept", "../order.zip", "a_secret.txt"], cwd=src, check=True)
        subprocess.run(["zip", "-q", "../order.zip", "b_plain.txt"], cwd=src, check=True)
        exe = sfx_files.build(self.case / "order.exe", self.case / "order.zip")
        self.assertEqual(self.unzip_reference(exe, b"kept"), tree(src))

        program, hwnd = self.open_dialog(exe)
        out = self.case / "out"
        self.unzip(hwnd, out)
        self.confirm(self.wait_prompt(program), "kept")
        self.expect_success(program, hwnd, 2)
        shutil.rmtree(out)
        self.unzip(hwnd, out)
        self.expect_success(program, hwnd, 2)
        self.assertFalse(self.prompt_shown(program))
        self.assertEqual(tree(out), tree(src))
        self.close(program, hwnd)
