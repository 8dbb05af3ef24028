"""The main dialog of real self-extractors under wine64: automatic runs over
archives made by other tools (the extracted tree must equal Info-ZIP unzip's,
byte for byte and time for time), the Unzip-to folder field, the Unzip
command with its result and overwrite question, the abort question and the
progress meter of a long run, Help, About and the window title rules.

Wine and unzip both turn the archive's local times into file times with the
host's time zone, so both run with TZ=UTC. Every text is compared exactly."""

import contextlib
import os
import random
import signal
import subprocess
import time
import unittest
import zipfile
from pathlib import Path

import sfx_files
import winebench as wb
from winebench import IDCANCEL, IDNO, IDOK, IDYES

PRODUCT = "Tolvar Self-Extractor"
ZONE = {"TZ": "UTC"}
IDC_INTRO, IDC_OVERWRITE, IDC_FOLDER, IDC_STATUS, IDC_METER = 101, 102, 106, 109, 201
IDC_ABOUT, IDC_HELP = 112, 104
METER_GETPOS = 0x403
DM_GETDEFID = 0x400
EM_SETSEL, WM_CLEAR = 0x00B1, 0x0303
ABORT_QUESTION = "Abort unzip operation?"
ABORTED = "Unzip Aborted"
NO_FOLDER = "No folder specified."
HELP = ("To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the folder "
        "specified in the \"Unzip To Folder\" field. This folder will be created if it does not exist."
        "\n\nYou can also unzip this file with a standard zip utility like Tolvar or PKUNZIP.")
ABOUT = ("This self-extracting Zip file was created by\nTolvar Self-Extractor 1.0\n\n"
         "Copyright (c) the Tolvar Self-Extractor developers.")
INTRO = "To unzip all files in %s to the specified folder press the Unzip button."
THIS_FILE = "this self-extractor file"
STAMP = (2021, 6, 15, 13, 45, 20)


def tree(root):
    """{relative path: (file bytes or None for a folder, whole-second mtime of a file)}."""
    found = {}
    for path in sorted(Path(root).rglob("*")):
        rel = path.relative_to(root).as_posix()
        if path.is_dir():
            found[rel] = (None, None)
        else:
            found[rel] = (path.read_bytes(), int(path.stat().st_mtime))
    return found


def contents(root):
    """The tree without times: tolvar-build rounds a folder's times to the
    archive's two seconds."""
    return {k: v[0] for k, v in tree(root).items()}


def unzip_reference(archive, target):
    subprocess.run(["unzip", "-q", "-o", str(archive), "-d", str(target)], check=True,
                   env=dict(os.environ, **ZONE), timeout=60)
    return tree(target)


def make_source(root):
    """Folders (one empty), an empty file, text that deflates and bytes that do not,
    and a text whose repeats lie almost a whole window back."""
    rng = random.Random(7)
    (root / "docs" / "deep").mkdir(parents=True)
    (root / "empty-folder").mkdir()
    (root / "readme.txt").write_text("Read me.\r\n" * 300)
    # Letters repeated 30,000 bytes later across digits that share no three
    # bytes with them: every compressor copies them from far back in the
    # 32 KiB window, and at 100 KB the window wraps three times.
    letters = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(20000))
    digits = "".join(rng.choice("0123456789") for _ in range(10000))
    (root / "window.txt").write_text((letters + digits) * 3 + letters)
    (root / "empty.txt").write_bytes(b"")
    (root / "docs" / "deep" / "notes.txt").write_text("Notes, deep down.\n" * 50)
    (root / "docs" / "noise.bin").write_bytes(bytes(rng.getrandbits(8) for _ in range(5000)))
    stamp = time.mktime((2020, 2, 29, 23, 59, 58, 0, 0, -1))
    for path in root.rglob("*"):
        os.utime(path, (stamp, stamp))


def infozip_archive(source, archive):
    # noise.bin stored (-n .bin), everything else deflated; folders have entries.
    subprocess.run(["zip", "-q", "-r", "-n", ".bin", str(archive), "."], cwd=source, check=True)


def sevenzip_archive(source, archive):
    subprocess.run(["7z", "a", "-tzip", "-bd", str(archive), "."], cwd=source, check=True,
                   stdout=subprocess.DEVNULL)


def python_archive(source, archive):
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr(zipfile.ZipInfo("folder/", STAMP), b"")
        info = zipfile.ZipInfo("folder/deflated.txt", STAMP)
        z.writestr(info, "deflated line\n" * 400, compress_type=zipfile.ZIP_DEFLATED)
        info = zipfile.ZipInfo("stored.txt", (1999, 12, 31, 23, 59, 58))
        z.writestr(info, "stored as is\n", compress_type=zipfile.ZIP_STORED)
        z.writestr(zipfile.ZipInfo("empty", STAMP), b"")


class DialogTest(sfx_files.SelfExtractorTest):
    def open_dialog(self, exe, args=(), **kwargs):
        program = self.bench.launch(exe, args, **kwargs)
        try:
            hwnd, title = self.bench.wait_window(PRODUCT, exe=program.name, timeout=15)
        except BaseException:
            program.kill()
            raise
        return program, hwnd, title

    def expect_box(self, program, text, buttons=("IDOK",), icon="none", default=None):
        box = program.wait_box(timeout=15)
        self.assertEqual((box.caption, box.text, box.buttons, box.icon),
                         (PRODUCT, text, list(buttons), icon))
        if default:
            self.assertEqual(box.default, default)
        return box

    def screenshot(self, program, name):
        """The dialog's part of the screen, as a PNG in the bench's log folder."""
        left, top, right, bottom = self.bench.rect(exe=program.name)
        full = self.bench.screenshot(self.bench.logs / ("screen-" + name))
        subprocess.run(["convert", str(full), "-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left, top),
                        "+repage", str(self.bench.logs / name)], check=True, timeout=30)

    def press_unzip(self, program):
        """Clicks Unzip once the previous command has enabled it again."""
        wb.wait_until(lambda: self.bench.control_state(IDOK, exe=program.name)["enabled"])
        self.bench.click(IDOK, exe=program.name)

    def status(self, program):
        return self.bench.read_control(IDC_STATUS, exe=program.name)

    def close(self, program, code=1):
        """Close; the exit code is that of the last Unzip, or 1 without one."""
        self.bench.command(IDCANCEL, exe=program.name)
        self.assertEqual(program.wait(), code)


class AutoModeTest(DialogTest):
    """Automatic runs press Unzip and Close by themselves; what they leave on
    disk is what Info-ZIP unzip extracts from the same archive."""

    def test_archives_of_other_tools_unzip_exactly_as_info_zip_unzip_does(self):
        source = self.work / "source"
        make_source(source)
        makers = {"infozip": infozip_archive, "7z": sevenzip_archive, "python": python_archive}
        for name, maker in makers.items():
            archive = self.work / (name + ".zip")
            maker(source, archive)
            expected = unzip_reference(archive, self.work / (name + "-unzip"))
            self.assertTrue(any(v[0] == b"" for v in expected.values()), "an empty file")
            for mode in ("command-line", "builder"):
                with self.subTest(archive=name, mode=mode):
                    out = self.work / ("%s-%s-out" % (name, mode))
                    if mode == "builder":
                        exe = sfx_files.build(self.work / ("%s-auto.exe" % name), archive,
                                              "--auto", "--folder", self.bench.windows_path(out))
                        args = []
                    else:
                        exe = sfx_files.build(self.work / ("%s.exe" % name), archive)
                        args = ["/auto", self.bench.windows_path(out)]
                    program = self.bench.launch(exe, args, env=ZONE)
                    self.assertEqual(program.wait(timeout=30), 0)
                    self.assertEqual(program.msgbox_traces(), [])
                    got = tree(out)
                    self.assertEqual(sorted(got), sorted(expected))
                    self.assertEqual(got, expected)


class InteractiveTest(DialogTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.three = cls.work / "three"
        (cls.three / "sub").mkdir(parents=True)
        (cls.three / "a.txt").write_text("first file\n")
        (cls.three / "c.txt").write_text("third file\n" * 20)
        (cls.three / "sub" / "b.txt").write_text("second file\n")
        cls.plain = sfx_files.build(cls.work / "three.exe", cls.three)

    def test_folder_field_starts_with_the_builders_folder_the_programs_folder_or_tmp(self):
        here = sfx_files.build(self.work / "here.exe", self.three, "--folder", ".")
        named = sfx_files.build(self.work / "named.exe", self.three, "--folder", "D:\\Unpacked\\Here")
        env_key = "HKEY_CURRENT_USER\\Environment"
        # Wine takes TMP and TEMP from the user's environment in the registry
        # (and makes an empty one C:\windows\temp).
        cases = [(here, None, self.bench.windows_path(self.work)),
                 (named, None, "D:\\Unpacked\\Here"),
                 (self.plain, ("C:\\Scratch Space\\", "C:\\other"), "C:\\Scratch Space"),
                 (self.plain, ("C:\\", "C:\\other"), "C:\\"),
                 # A value longer than a path is no folder; TEMP is next.
                 (self.plain, ("C:\\" + "x" * 270, "D:\\SCRATCH"), "D:\\SCRATCH")]
        saved = {name: self.bench.get_registry(env_key, name) for name in ("TMP", "TEMP")}
        try:
            for exe, temp, expected in cases:
                with self.subTest(exe=exe.name, temp=temp):
                    if temp:
                        self.bench.set_registry(env_key, "TMP", temp[0])
                        self.bench.set_registry(env_key, "TEMP", temp[1])
                    program, _, _ = self.open_dialog(exe)
                    self.assertEqual(self.bench.read_control(IDC_FOLDER, exe=program.name), expected)
                    self.close(program)
        finally:
            # As the prefix had them: later tests unpack into %TEMP%.
            for name, value in saved.items():
                if value is None:
                    self.bench.delete_registry(env_key, name)
                else:
                    self.bench.set_registry(env_key, name, value[0], value[1])

    def test_unzip_reports_the_count_and_the_overwrite_question_is_obeyed(self):
        out = self.work / "interactive-out"
        program, hwnd, _ = self.open_dialog(self.plain, debug="-all,+msgbox,+win")
        name = program.name
        bench = self.bench
        try:
            self.assertEqual(bench.focus(exe=name), IDC_FOLDER)
            # Neither the builder nor the command line asked for overwriting.
            self.assertEqual(bench.control_state(IDC_OVERWRITE, exe=name)["checked"], 0)
            self.screenshot(program, "dialog-at-rest.png")
            # An empty field is refused and the dialog waits.
            bench.send(IDC_FOLDER, EM_SETSEL, 0, -1, exe=name)
            bench.send(IDC_FOLDER, WM_CLEAR, exe=name)
            self.press_unzip(program)
            box = self.expect_box(program, NO_FOLDER, icon="error")
            program.press_box(IDOK, box=box)
            self.assertEqual(bench.read_control(IDC_FOLDER, exe=name), "")
            self.assertTrue(wb.wait_until(lambda: bench.control_state(IDOK, exe=name)["enabled"]))

            bench.set_text(IDC_FOLDER, bench.windows_path(out), exe=name)
            self.press_unzip(program)
            box = self.expect_box(program, "3 file(s) unzipped successfully")
            self.assertEqual(self.status(program), "3 file(s) unzipped successfully")
            program.press_box(IDOK, box=box)
            self.assertEqual(contents(out), contents(self.three))
            # A small archive: the status line named each entry (last component
            # only) as its data began, and the meter never replaced it.
            texts = program.window_text_traces()
            for entry in ("a.txt", "b.txt", "c.txt"):
                self.assertIn("Unzipping " + entry, texts)
            self.assertFalse(bench.control_state(IDC_METER, exe=name)["visible"])
            self.assertTrue(bench.control_state(IDC_STATUS, exe=name)["visible"])
            self.assertEqual(bench.send(0, DM_GETDEFID, exe=name) & 0xFFFF, IDCANCEL)

            # Existing files: No keeps the file, Yes replaces it.
            (out / "a.txt").write_text("mine\n")
            (out / "c.txt").write_text("mine too\n")
            self.press_unzip(program)
            answers = {"a.txt": IDNO, "c.txt": IDYES, "sub/b.txt": IDNO}
            for _ in answers:
                box = program.wait_box(timeout=15)
                entry = box.text[len("File "):box.text.index(" already")]
                self.assertEqual(box.text, "File %s already exists.  Overwrite file?" % entry)
                self.assertEqual((box.buttons, box.icon), (["IDYES", "IDNO", "IDCANCEL"], "none"))
                # The question names the file's whole path.
                prefix = bench.windows_path(out) + "\\"
                self.assertTrue(entry.startswith(prefix), entry)
                # Asked before anything of the entry is written: no temporary
                # file waits for the answer.
                self.assertEqual(sorted(p.name for p in out.rglob("~*.tmp")), [], entry)
                program.press_box(answers[entry[len(prefix):].replace("\\", "/")], box=box)
            box = self.expect_box(program, "1 file(s) unzipped successfully")
            program.press_box(IDOK, box=box)
            self.assertEqual((out / "a.txt").read_text(), "mine\n")
            self.assertEqual((out / "c.txt").read_text(), "third file\n" * 20)

            # Cancel ends the run and the dialog.
            self.press_unzip(program)
            box = program.wait_box(timeout=15)
            self.assertIn("already exists", box.text)
            program.press_box(IDCANCEL, box=box)
            self.assertEqual(program.wait(), 1)
            self.assertIn(ABORTED, program.window_text_traces())
            self.assertEqual((out / "a.txt").read_text(), "mine\n")
        finally:
            program.kill()

    def test_enter_after_a_finished_run_presses_close(self):
        out = self.work / "enter-out"
        # An automatic run ends by itself, often before its window could be
        # looked for: only its end is waited for.
        self.assertEqual(self.bench.launch(self.plain, ["/auto", self.bench.windows_path(out)]).wait(), 0)
        # /overwrite starts the overwrite box checked, and the run replaces
        # the files of the first one without a question.
        program, _, _ = self.open_dialog(self.plain, ["/overwrite"])
        name = program.name
        try:
            self.assertEqual(self.bench.control_state(IDC_OVERWRITE, exe=name)["checked"], 1)
            self.bench.set_text(IDC_FOLDER, self.bench.windows_path(out), exe=name)
            self.press_unzip(program)
            box = self.expect_box(program, "3 file(s) unzipped successfully")
            program.press_box(IDOK, box=box)
            self.bench.key(wb.VK_RETURN, IDC_FOLDER, exe=name)
            self.assertEqual(program.wait(timeout=10), 0)
        finally:
            program.kill()

    def test_help_about_title_and_introductory_sentence(self):
        program, _, title = self.open_dialog(self.plain)
        try:
            self.assertEqual(title, "Tolvar Self-Extractor - three.exe")
            self.assertEqual(self.bench.read_control(IDC_INTRO, exe=program.name), INTRO % "three.exe")
            self.bench.click(IDC_HELP, exe=program.name)
            program.press_box(IDOK, box=self.expect_box(program, HELP % "three.exe"))
            self.bench.click(IDC_ABOUT, exe=program.name)
            box = program.wait_box()
            self.assertEqual((box.caption, box.buttons, box.icon), (PRODUCT, ["IDOK"], "none"))
            self.assertEqual(box.text, ABOUT)
            program.press_box(IDOK, box=box)
            self.close(program)
        finally:
            program.kill()

        name24 = "n" * 20 + ".exe"
        name25 = "n" * 21 + ".exe"
        cases = [(name24, [], "Tolvar Self-Extractor - " + name24, INTRO % name24),
                 (name25, [], "Tolvar Self-Extractor - " + name25, INTRO % THIS_FILE),
                 ("setup1.exe", ["--setup-title", "--caption", "My Setup Caption"], "My Setup Caption",
                  INTRO % "setup1.exe"),
                 ("setup2.exe", ["--setup-title"], "Setup", INTRO % "setup2.exe")]
        for exe_name, options, want_title, want_intro in cases:
            with self.subTest(exe=exe_name):
                exe = sfx_files.build(self.work / exe_name, self.three, *options)
                program = self.bench.launch(exe)
                try:
                    _, title = self.bench.wait_window(want_title, exe=program.name, timeout=15)
                    self.assertEqual(title, want_title)
                    self.assertEqual(self.bench.read_control(IDC_INTRO, exe=program.name), want_intro)
                    if exe_name == name25:
                        self.bench.click(IDC_HELP, exe=program.name)
                        program.press_box(IDOK, box=self.expect_box(program, HELP % name25))
                    self.close(program)
                finally:
                    program.kill()


@contextlib.contextmanager
def held_still(program):
    """Stops the program's process for the time of the block: what the block
    sends it waits in its queue until it runs again."""
    os.kill(program.pid, signal.SIGSTOP)
    try:
        yield
    finally:
        os.kill(program.pid, signal.SIGCONT)


class LongRunTest(DialogTest):
    """An archive whose end record lies far beyond 524,288 bytes: the meter
    shows from the start and moves; keys and clicks ask before aborting."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.source = cls.work / "large"
        cls.source.mkdir()
        rng = random.Random(11)
        (cls.source / "1-first.bin").write_bytes(rng.randbytes(3 << 20))
        # Long enough to be mid-run after a screenshot, at full speed too.
        (cls.source / "2-second.bin").write_bytes(rng.randbytes(160 << 20))
        cls.out = cls.work / "large-out"
        cls.exe = sfx_files.build(cls.work / "large.exe", cls.source, "--folder",
                                  cls.bench.windows_path(cls.out))

    def meter(self, name):
        return self.bench.send(IDC_METER, METER_GETPOS, exe=name)

    def click_on_screen(self, control_id, name):
        left, top, right, bottom = self.bench.rect(control_id, exe=name)
        env = dict(os.environ, DISPLAY=self.bench.display)
        subprocess.run(["xdotool", "mousemove", str((left + right) // 2), str((top + bottom) // 2),
                        "click", "1"], env=env, check=True, timeout=10)

    def test_meter_moves_and_abort_question_is_obeyed(self):
        program, _, _ = self.open_dialog(self.exe, debug="-all,+msgbox,+win")
        name = program.name
        bench = self.bench
        try:
            # Unzip, and a key at once: any key asks, No goes on. Both are
            # posted while the program is held still, so that the run meets
            # the key at its first look at the queue however fast it copies
            # (a key sent once the meter had moved could come too late).
            wb.wait_until(lambda: bench.control_state(IDOK, exe=name)["enabled"])
            with held_still(program):
                bench.click(IDOK, exe=name)
                bench.key(wb.VK_SPACE, IDC_FOLDER, exe=name)
            box = self.expect_box(program, ABORT_QUESTION, ["IDYES", "IDNO"], "question-or-information",
                                  default="IDNO")
            # While the question waits, the run is under way: the meter shows
            # from the start in place of the status line, and Unzip is off.
            self.assertTrue(bench.control_state(IDC_METER, exe=name)["visible"])
            self.assertFalse(bench.control_state(IDC_STATUS, exe=name)["visible"])
            self.assertFalse(bench.control_state(IDOK, exe=name)["enabled"])
            asked_at = self.meter(name)
            self.assertLess(asked_at, 100)
            self.screenshot(program, "dialog-meter.png")
            program.press_box(IDNO, box=box)
            # The run goes on to its end (the question may have come at the
            # last chance, with the meter at 100 already).
            box = program.wait_box(timeout=60)
            self.assertEqual((box.text, box.buttons), ("2 file(s) unzipped successfully", ["IDOK"]))
            program.press_box(IDOK, box=box)
            self.assertEqual(self.meter(name), 100)
            self.assertFalse(bench.control_state(IDC_METER, exe=name)["visible"])
            self.assertEqual(self.status(program), "2 file(s) unzipped successfully")
            self.assertEqual(contents(self.out), contents(self.source))

            # A second run, overwriting: a click on Close asks; Yes aborts and
            # ends the dialog. Unzip and the click are sent while the program is
            # held still, so the run meets the click in its first file.
            bench.click(IDC_OVERWRITE, exe=name)
            wb.wait_until(lambda: bench.control_state(IDC_OVERWRITE, exe=name)["checked"] == 1)
            (self.out / "1-first.bin").unlink()
            wb.wait_until(lambda: bench.control_state(IDOK, exe=name)["enabled"])
            with held_still(program):
                bench.click(IDOK, exe=name)
                self.click_on_screen(IDCANCEL, name)
            box = self.expect_box(program, ABORT_QUESTION, ["IDYES", "IDNO"], "question-or-information")
            program.press_box(IDYES, box=box)
            self.assertEqual(program.wait(), 1)
            texts = program.window_text_traces()
            self.assertIn(ABORTED, texts)
            # The meter showed from the start, so the status line never named an entry.
            self.assertEqual([t for t in texts if t.startswith("Unzipping")], [])
            # The file being written when the run stopped left nothing behind,
            # not even its temporary file; the first run's second file stays.
            self.assertEqual(sorted(p.name for p in self.out.iterdir()), ["2-second.bin"])
            self.assertEqual(contents(self.out), {"2-second.bin": (self.source / "2-second.bin").read_bytes()})
        finally:
            program.kill()



class ManySmallFilesTest(DialogTest):
    """A long run of many small files: the busy loop is no longer run after
    every write but when time has passed, and still answers a key at once."""

    COUNT = 30000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        archive = cls.work / "many.zip"
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            for i in range(cls.COUNT):
                z.writestr("d%02d/f%05d.txt" % (i % 50, i), ("small file %d\n" % i) * (1 + i % 7))
        cls.out = cls.work / "many-out"
        cls.exe = sfx_files.build(cls.work / "many.exe", archive, "--folder", cls.bench.windows_path(cls.out))

    def files_out(self):
        return sum(len(files) for _, _, files in os.walk(self.out))

    def test_a_key_during_the_run_asks_and_the_answer_is_obeyed(self):
        program, _, _ = self.open_dialog(self.exe, debug="-all,+msgbox,+win")
        name = program.name
        try:
            self.press_unzip(program)
            self.assertTrue(wb.wait_until(lambda: self.files_out() > 100, timeout=30))
            # No goes on: more files follow the answer.
            self.bench.key(wb.VK_SPACE, IDC_FOLDER, exe=name)
            box = self.expect_box(program, ABORT_QUESTION, ["IDYES", "IDNO"], "question-or-information",
                                  default="IDNO")
            program.press_box(IDNO, box=box)
            at_no = self.files_out()
            self.assertTrue(wb.wait_until(lambda: self.files_out() > at_no + 100, timeout=30))
            # Yes ends the run there, and the dialog with it.
            self.bench.key(wb.VK_SPACE, IDC_FOLDER, exe=name)
            box = self.expect_box(program, ABORT_QUESTION, ["IDYES", "IDNO"], "question-or-information")
            program.press_box(IDYES, box=box)
            self.assertEqual(program.wait(), 1)
            self.assertIn(ABORTED, program.window_text_traces())
            self.assertLess(self.files_out(), self.COUNT)
        finally:
            program.kill()

if __name__ == "__main__":
    unittest.main()
