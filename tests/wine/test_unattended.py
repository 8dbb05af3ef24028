"""Unattended runs of the real program under wine64, as a script runs it:
/quiet with no key pressed and a time limit, judged by the exit code, the log
(/log FILE) and the tree left behind, never by a window: none may appear.

Each case is one run of a self-extractor made by tolvar-build (or carrying a
damaged archive, see sfx_files.with_archive): a whole run, a file kept and a
file replaced, a damaged entry over an existing file, an unsafe name, a
folder that cannot be made, a password nobody gives, the Unzip-to folder
named by %TEMP% and by a variable that is not set, a wrong command line, /?,
and the Windows 9x way of replacing a file (delete, then rename)."""

import io
import os
import shutil
import time
import unittest
import zipfile
from pathlib import Path

import sfx_files
import winebench as wb
from test_hostile import tree

PRODUCT = "Tolvar Self-Extractor"
USAGE = ("[/quiet] [/overwrite] [/log FILE] [/auto FOLDER]\n\nExit codes: 0 unzipped, 1 stopped by the user, "
         "2 damaged file, 3 unsafe name, 4 cannot write, 5 password, 6 command line or folder.")
UNSUPPORTED_FOLDER = ("The selected folder contains unsupported\ncharacters, please choose a different "
                      "folder.")
# A name beyond ASCII: the log is UTF-8 whatever the code page.
CONTENT = {"a.txt": b"first file\r\n" * 50, "sub/gr\u00f6\u00dfe.txt": b"second file\r\n" * 3000}


def content_tree(prefix="out/"):
    """The tree the archive unpacks to, in the folder `prefix` (or at the top)."""
    found = {prefix: None} if prefix else {}
    found[prefix + "sub/"] = None
    found.update({prefix + name: data for name, data in CONTENT.items()})
    return found


class QuietRunTest(sfx_files.SelfExtractorTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.source = cls.work / "source"
        for name, data in CONTENT.items():
            path = cls.source / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
        cls.plain = sfx_files.build(cls.work / "plain.exe", cls.source)
        cls.protected = sfx_files.build(cls.work / "protected.exe", cls.source, "--password", "secret")
        archive = io.BytesIO()
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in sorted(CONTENT.items()):
                z.writestr(name, data)
        cls.zip = archive.getvalue()
        cls.damaged = sfx_files.with_archive(cls.plain, sfx_files.with_bad_crc(cls.zip, "sub/gr\u00f6\u00dfe.txt"),
                                             cls.work / "damaged.exe")
        unsafe = cls.zip.replace(b"a.txt", b"../x1")
        cls.unsafe = sfx_files.with_archive(cls.plain, unsafe, cls.work / "unsafe.exe")

    def scratch(self, name):
        folder = self.work / ("scratch-" + name)
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir()
        return folder

    def run_quiet(self, exe, args, log, env=None):
        """Runs exe with /quiet /log LOG and args; no window and no box may
        appear while it runs. Returns (exit code, the lines the run added to
        the log)."""
        before = log.read_bytes() if log.exists() else b""
        program = self.bench.launch(exe, ["/quiet", "/log", self.bench.windows_path(log)] + args,
                                    debug="-all,+msgbox,+win", env=env)
        try:
            while program.running():
                shown = [w for w in self.bench.list_windows(exe=program.name) if w["visible"] == "1"]
                self.assertEqual(shown, [], "a window appeared")
                time.sleep(0.05)
            code = program.wait(30)
        except BaseException:
            program.kill()
            raise
        self.assertEqual(program.msgbox_traces(), [])
        self.assertEqual(program.window_text_traces(), [])
        added = log.read_bytes()[len(before):]
        self.assertTrue(added.endswith(b"\n"), added)
        return code, added.decode("utf-8").split("\n")[:-1]

    def test_quiet_runs_end_with_the_code_and_the_log_of_their_outcome(self):
        log = self.work / "quiet.log"
        log.unlink(missing_ok=True)
        scratch = self.scratch("whole")
        out = self.bench.windows_path(scratch / "out")
        exe_path = self.bench.windows_path(self.plain)

        # A whole run into a new folder.
        code, lines = self.run_quiet(self.plain, ["/auto", out], log)
        self.assertEqual(code, 0)
        self.assertEqual(tree(scratch), content_tree())
        self.assertEqual(lines, ["Tolvar Self-Extractor 1.0: " + exe_path,
                                 "folder: " + out,
                                 "made: %s\\a.txt" % out,
                                 "made: %s\\sub\\gr\u00f6\u00dfe.txt" % out,
                                 "2 file(s) unzipped successfully",
                                 "exit code: 0"])

        # Again: the files are there, and nobody is asked, so they are kept.
        (scratch / "out" / "a.txt").write_bytes(b"mine")
        code, lines = self.run_quiet(self.plain, ["/auto", out], log)
        self.assertEqual(code, 0)
        self.assertEqual((scratch / "out" / "a.txt").read_bytes(), b"mine")
        self.assertIn("File %s\\a.txt already exists.  Overwrite file?" % out, lines)
        self.assertIn("kept: %s\\a.txt" % out, lines)
        self.assertEqual(lines[-2:], ["0 file(s) unzipped successfully", "exit code: 0"])

        # With /overwrite they are replaced.
        code, lines = self.run_quiet(self.plain, ["/overwrite", "/auto", out], log)
        self.assertEqual(code, 0)
        self.assertEqual(tree(scratch), content_tree())
        self.assertIn("replaced: %s\\a.txt" % out, lines)

        # A damaged entry over an existing file: the old file stays whole,
        # and nothing is left under a temporary name.
        target = scratch / "out" / "sub" / "gr\u00f6\u00dfe.txt"
        target.write_bytes(b"the old version")
        code, lines = self.run_quiet(self.damaged, ["/overwrite", "/auto", out], log)
        self.assertEqual(code, 2)
        self.assertEqual(target.read_bytes(), b"the old version")
        self.assertEqual(sorted(p.name for p in target.parent.iterdir()), [target.name])
        self.assertTrue(lines[-2].startswith("ZIP damaged: file %s\\sub\\gr\u00f6\u00dfe.txt: Bad CRC " % out),
                        lines)
        self.assertEqual(lines[-1], "exit code: 2")

        # Without /overwrite the question is answered No before the entry is
        # read: the damaged entry is never decoded, the old file is kept.
        code, lines = self.run_quiet(self.damaged, ["/auto", out], log)
        self.assertEqual(code, 0, lines)
        self.assertEqual(target.read_bytes(), b"the old version")
        self.assertEqual(sorted(p.name for p in target.parent.iterdir()), [target.name])
        self.assertIn("kept: %s\\sub\\gr\u00f6\u00dfe.txt" % out, lines)

    def test_refusals_end_with_their_code_and_leave_nothing(self):
        log = self.work / "refusals.log"
        blocked = self.scratch("blocked")
        (blocked / "file").write_bytes(b"a file where a folder is wanted")
        cases = [
            # name, program, the folder (a path under the scratch folder), code, the refusal's text
            ("unsafe name", self.unsafe, "out", 3,
             "Unsafe file name in Zip file: ../x1.  Unzip operation cancelled; nothing was unzipped outside "
             "the Unzip To folder."),
            ("folder that cannot be made", self.plain, "file\\out", 4, None),
            # (The folders of the first file are made before its password is asked for.)
            ("password nobody gives", self.protected, "out", 5, "No password specified"),
            ("variable that is not set", self.plain, "%TOLVAR_NOT_SET%\\out", 6, UNSUPPORTED_FOLDER),
        ]
        for name, exe, folder, expected, text in cases:
            with self.subTest(name):
                scratch = blocked if folder.startswith("file") else self.scratch("refusal")
                given = folder if folder.startswith("%") else self.bench.windows_path(scratch) + "\\" + folder
                code, lines = self.run_quiet(exe, ["/auto", given], log)
                self.assertEqual(code, expected)
                if text is None:
                    text = 'Could not create "%s\\file\\out" - unzip operation cancelled.' % (
                        self.bench.windows_path(scratch))
                # The text as its box would show it, line breaks and all, then the code.
                self.assertTrue("\n".join(lines).endswith("\n%s\nexit code: %d" % (text, expected)), lines)
                left = tree(scratch)
                left.pop("file", None)
                self.assertEqual(left, {"out/": None} if expected == 5 else {})

    def test_folder_named_by_temp_expands_before_it_is_used(self):
        log = self.work / "temp.log"
        log.unlink(missing_ok=True)
        code, lines = self.run_quiet(self.plain, ["/auto", "%TEMP%\\tolvar-quiet"], log)
        self.assertEqual(code, 0)
        folder = lines[1][len("folder: "):]
        self.assertTrue(lines[1].startswith("folder: C:\\"), lines)
        self.assertTrue(folder.endswith("\\tolvar-quiet") and "%" not in folder, folder)
        unpacked = self.bench.prefix / "drive_c" / folder[3:].replace("\\", "/")
        try:
            self.assertEqual(tree(unpacked), content_tree(""))
        finally:
            shutil.rmtree(unpacked, ignore_errors=True)

    def test_command_line_switches_alone(self):
        log = self.work / "switches.log"
        # A switch the program does not know, and /?: nothing is unpacked.
        for args, expected in ((["/bogus"], 6), (["/?"], 0)):
            with self.subTest(args=args):
                code, lines = self.run_quiet(self.plain, args, log)
                self.assertEqual(code, expected)
                self.assertEqual(lines[1:], USAGE.split("\n") + ["exit code: %d" % expected])
        # A log that names a device is no log; the run goes on without it.
        scratch = self.scratch("device-log")
        program = self.bench.launch(self.plain, ["/quiet", "/log", "NUL", "/auto",
                                                 self.bench.windows_path(scratch / "out")])
        self.assertEqual(program.wait(30), 0)
        self.assertEqual(tree(scratch), content_tree())

    def test_windows_9x_replaces_a_file_by_deleting_it_first(self):
        exe = self.work / "setup-9x.exe"
        shutil.copyfile(self.plain, exe)
        self.bench.set_windows_version("win95", exe.name)
        scratch = self.scratch("9x")
        (scratch / "out").mkdir()
        (scratch / "out" / "a.txt").write_bytes(b"old")
        log = self.work / "9x.log"
        log.unlink(missing_ok=True)
        out = self.bench.windows_path(scratch / "out")
        code, lines = self.run_quiet(exe, ["/overwrite", "/auto", out], log)
        self.assertEqual(code, 0)
        self.assertEqual(tree(scratch), content_tree())
        # The ANSI names of Windows 9x reach the log as UTF-8.
        self.assertEqual(lines[2:4], ["replaced: %s\\a.txt" % out, "made: %s\\sub\\gr\u00f6\u00dfe.txt" % out])


if __name__ == "__main__":
    unittest.main()
