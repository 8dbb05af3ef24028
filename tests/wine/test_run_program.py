"""The program a self-extractor runs after unpacking (tolvar-build --run), and
the temporary mode (--temp), with the real program under wine64.

The archive carries fixtures/record_run.c (built as record_run.exe), which
writes its arguments, its current folder and what that folder holds into the
file its first argument names, and ends with the code its second argument
gives. The self-extractor's exit code must be the program's; its arguments the
builder's followed by those after "--"; its folder the one the files went to;
and after a --temp run, a whole one or one stopped by a damaged archive,
%TEMP% must hold what it held before."""

import io
import shutil
import time
import zipfile

import sfx_files

PROGRAM = "bin/record run.exe"
DATA = {"data.txt": b"data\r\n" * 400}


class RunProgramTest(sfx_files.SelfExtractorTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.source = cls.work / "source"
        (cls.source / "bin").mkdir(parents=True)
        shutil.copy(cls.bench.build_dir / "wine" / "record_run.exe", cls.source / PROGRAM)
        for name, data in DATA.items():
            (cls.source / name).write_bytes(data)
        cls.record = cls.work / "record.txt"
        record = cls.bench.windows_path(cls.record)
        cls.into_folder = sfx_files.build(cls.work / "into-folder.exe", cls.source,
                                          "--run", '"%s" %s 7 "stored arg"' % (PROGRAM, record))
        cls.temporary = sfx_files.build(cls.work / "temporary.exe", cls.source,
                                        "--temp", "--run", '"bin\\record run.exe" %s 3' % record)
        archive = io.BytesIO()
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.write(cls.source / PROGRAM, PROGRAM)
            for name, data in DATA.items():
                z.writestr(name, data)
        cls.damaged = sfx_files.with_archive(cls.temporary, sfx_files.with_bad_crc(archive.getvalue(), "data.txt"),
                                             cls.work / "damaged.exe")

    def setUp(self):
        self.record.unlink(missing_ok=True)

    def temp_folder(self):
        """The prefix's %TEMP% as a Linux path."""
        users = self.bench.prefix / "drive_c" / "users"
        found = sorted(users.glob("*/Temp")) + sorted(users.glob("*/AppData/Local/Temp"))
        self.assertEqual(len(found), 1, found)
        return found[0]

    def run_to_end(self, exe, args, quiet=True):
        """Runs exe with args; in a quiet run no window may appear. Returns the
        exit code and the +msgbox traces."""
        program = self.bench.launch(exe, args)
        try:
            while quiet and program.running():
                shown = [w for w in self.bench.list_windows(exe=program.name) if w["visible"] == "1"]
                self.assertEqual(shown, [], "a window appeared")
                time.sleep(0.05)
            return program.wait(60), program.msgbox_traces()
        except BaseException:
            program.kill()
            raise

    def recorded(self):
        """{'arg': [...], 'folder': [...], 'file': [...], 'window': [...]} as the program wrote them."""
        lines = {"arg": [], "folder": [], "file": [], "window": []}
        for line in self.record.read_text().splitlines():
            key, _, value = line.partition(": ")
            lines[key].append(value)
        return lines

    def test_program_runs_in_the_unpacked_folder_with_both_arguments_and_gives_its_code(self):
        scratch = self.work / "scratch-folder"
        shutil.rmtree(scratch, ignore_errors=True)
        out = self.bench.windows_path(scratch / "out")
        code, boxes = self.run_to_end(self.into_folder, ["/quiet", "/auto", out, "--", "forwarded", "two words"])
        self.assertEqual(code, 7)
        self.assertEqual(boxes, [])
        self.assertEqual(self.recorded(), {
            "arg": [self.bench.windows_path(self.record), "7", "stored arg", "forwarded", "two words"],
            "folder": [out],
            "file": ["bin", "data.txt"],
            "window": ["0"]})
        self.assertEqual((scratch / "out" / "data.txt").read_bytes(), DATA["data.txt"])

    def test_dialog_closes_before_the_program_starts(self):
        scratch = self.work / "scratch-dialog"
        shutil.rmtree(scratch, ignore_errors=True)
        out = self.bench.windows_path(scratch / "out")
        # An automatic run in the dialog: no box of success, the program's code.
        code, boxes = self.run_to_end(self.into_folder, ["/auto", out], quiet=False)
        self.assertEqual(code, 7)
        self.assertEqual(boxes, [])
        self.assertEqual(self.recorded()["arg"], [self.bench.windows_path(self.record), "7", "stored arg"])
        self.assertEqual(self.recorded()["folder"], [out])
        # No window of the self-extractor was left when the program looked.
        self.assertEqual(self.recorded()["window"], ["0"])

    def test_temporary_folder_is_new_under_temp_and_gone_afterwards(self):
        temp = self.temp_folder()
        before = sorted(p.name for p in temp.iterdir())
        code, boxes = self.run_to_end(self.temporary, ["/quiet", "--", "-info", "/auto"])
        self.assertEqual(code, 3)
        self.assertEqual(boxes, [])
        record = self.recorded()
        # What follows "--" is the program's, switches of the self-extractor's or not.
        self.assertEqual(record["arg"], [self.bench.windows_path(self.record), "3", "-info", "/auto"])
        self.assertEqual(record["file"], ["bin", "data.txt"])
        folder = record["folder"][0]
        self.assertRegex(folder, r"\\tolvar-[0-9a-f]{8}$")
        self.assertEqual(folder.rsplit("\\", 1)[0].lower()[3:].replace("\\", "/"),
                         str(temp.relative_to(self.bench.prefix / "drive_c")).lower())
        self.assertEqual(sorted(p.name for p in temp.iterdir()), before)

    def test_temporary_mode_in_the_dialog_shows_only_the_progress(self):
        temp = self.temp_folder()
        before = sorted(p.name for p in temp.iterdir())
        program = self.bench.launch(self.temporary, ["/noauto"])
        try:
            self.bench.wait_window("Tolvar Self-Extractor - ", exe=program.name)
            for control in (105, 106, 115, 102):  # folder label and field, Browse, overwrite box
                state = self.bench.control_state(control, exe=program.name)
                self.assertFalse(state["exists"] and state["visible"], control)
            self.bench.click(1, exe=program.name)
            self.assertEqual(program.wait(60), 3)
        except BaseException:
            program.kill()
            raise
        self.assertEqual(program.msgbox_traces(), [])
        self.assertEqual(self.recorded()["file"], ["bin", "data.txt"])
        self.assertEqual(sorted(p.name for p in temp.iterdir()), before)

    def test_damaged_archive_runs_nothing_and_leaves_temp_as_it_was(self):
        temp = self.temp_folder()
        before = sorted(p.name for p in temp.iterdir())
        code, _ = self.run_to_end(self.damaged, ["/quiet"])
        self.assertEqual(code, 2)
        self.assertFalse(self.record.exists())
        self.assertEqual(sorted(p.name for p in temp.iterdir()), before)
