"""Spanned sets and the Run button, end to end under wine64.

A set made by tolvar-build --span-size lies in one folder per disk; drive A:
of the prefix is mapped to the folder of the disk "in the drive", with that
disk's volume label, and the test changes both when the program asks for a
disk. The program is started from A: as a person would start it from the
first floppy; at Unzip it asks for the last disk, which holds the central
directory, and then for the disks in turn from the first. The piece sizes are chosen from the layout of a one-disk
build so that the disks end inside a signature, exactly after a 2048-byte
chunk of entry data, inside entry data at the program's file alignment, and
inside a local header; the tree extracted is compared with Info-ZIP unzip's
extraction of the same archive.

The Run button starts the program registered as the open command of the
archive manager (a stand-in that records its command line) with the file's
own path in quotes, and the dialog ends; without the registration, or with
Shift held, the not-found text appears and the dialog stays."""

import os
import random
import shutil
import struct
import subprocess
import time
from pathlib import Path

import sfx_files
import winebench as wb
from winebench import IDABORT, IDIGNORE, IDOK, IDRETRY

PRODUCT = "Tolvar Self-Extractor"
DISK_MISSING = ("The disk in the drive appears to be\nmissing or has an incorrect label.\n"
                "Insert disk number %d.")
INSERT_DISK = "Please insert disk %d in drive A:."
MANAGER_KEY = "HKCR\\tolvar\\shell\\open\\command"
IDC_RUN_MANAGER = 113
CHUNK = 2048
LOCAL_SIG = b"PK\x03\x04"


def catalogue_text(index):
    """Catalogue text `index` as the catalogue source holds it."""
    source = (wb.REPO / "runtime" / "catalog" / "messages.txt").read_text(encoding="latin-1")
    for line in source.splitlines():
        number, _, quoted = line.partition(" ")
        if number == str(index):
            return (quoted[1:-1].replace("\\\\", "\0").replace("\\n", "\n")
                    .replace('\\"', '"').replace("\0", "\\"))
    raise KeyError(index)


def local_records(data, start):
    """(signature offset, data start, data end) of each local record from
    `start` (after the split marker) up to the central directory."""
    records = []
    at = start
    while data[at:at + 4] == LOCAL_SIG:
        flags, = struct.unpack_from("<H", data, at + 6)
        size, = struct.unpack_from("<I", data, at + 18)
        name_length, extra_length = struct.unpack_from("<HH", data, at + 26)
        begin = at + 30 + name_length + extra_length
        records.append((at, begin, begin + size))
        at = begin + size + (16 if flags & 8 else 0)
    return records


def tree(root):
    """Relative path -> bytes (None for a folder) of everything under root."""
    result = {}
    for path in sorted(Path(root).rglob("*")):
        result[str(path.relative_to(root))] = None if path.is_dir() else path.read_bytes()
    return result


class SetBase(sfx_files.SelfExtractorTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The source tree: a stored random file that several disks share,
        # a folder entry, a deflated file and small ones; zipped by Info-ZIP.
        source = cls.work / "source"
        rng = random.Random(7)
        (source / "docs" / "empty").mkdir(parents=True)
        (source / "a.txt").write_bytes(b"first file\r\n")
        (source / "big.bin").write_bytes(bytes(rng.randrange(256) for _ in range(9000)))
        (source / "docs" / "notes.bin").write_bytes(bytes(rng.randrange(256) for _ in range(7000)))
        (source / "docs" / "readme.txt").write_bytes(b"read me\r\n" * 400)
        (source / "z.txt").write_bytes(b"last")
        cls.archive = cls.work / "source.zip"
        subprocess.run(["zip", "-q", "-r", "-0", str(cls.archive), "a.txt", "big.bin", "docs", "z.txt"],
                       cwd=source, check=True)
        cls.expected = cls.work / "unzipped"
        subprocess.run(["unzip", "-q", str(cls.archive), "-d", str(cls.expected)], check=True)

    def build_set(self, name, sizes, exe_pieces):
        """Builds the set into work/name; returns [(folder, label), ...] per disk."""
        folder = self.work / name
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir()
        options = ["--span-size", ",".join(str(s) for s in sizes)] + (["--span-exe"] if exe_pieces else [])
        result = subprocess.run([str(sfx_files.builder_path()), "--stub", str(sfx_files.stub_path(self.bench.build_dir)),
                                 "--out", str(folder / "SETUP.EXE")] + options + [str(self.archive)],
                                check=True, capture_output=True, text=True, timeout=wb.scaled(60))
        disks = []
        for line in result.stdout.splitlines():
            if line.startswith("disk "):
                label = line.split('"')[1]
                piece_folder = Path(line.split(": ", 1)[1].rsplit("/", 1)[0])
                if not disks or disks[-1][0] != piece_folder:
                    disks.append((piece_folder, label))
        self.assertEqual([label for _, label in disks],
                         ["PKBACK# %03d" % (n + 1) for n in range(len(disks))], result.stdout)
        return disks

    def layout(self, exe_pieces):
        """(piece-1 data, archive start, records) of a one-disk build."""
        disks = self.build_set("layout-" + ("exe" if exe_pieces else "zip"), [50_000_000], exe_pieces)
        self.assertEqual(len(disks), 1)
        folder = disks[0][0]
        if exe_pieces:
            data = (folder / "SETUP.EXE").read_bytes()
            start = sfx_files.read_config(data, "archiveOffset")
        else:
            data = (folder / "SETUP.ZIP").read_bytes()
            start = 0
        self.assertEqual(data[start:start + 4], b"PK\x07\x08")  # the split marker
        records = local_records(data, start + 4)
        self.assertEqual(len(records), 7)  # a.txt big.bin docs/ docs/empty/ notes readme z.txt
        program = (folder / "SETUP.EXE").stat().st_size
        return records, program

    def put_disk(self, disks, number, label=True):
        folder, name = disks[number - 1]
        self.bench.map_drive("a", folder, name if label else None)

    def start(self, out):
        shutil.rmtree(out, ignore_errors=True)
        line = '"A:\\SETUP.EXE" /auto %s' % self.bench.windows_path(out)
        fields = self.bench._fields("start", "A:\\SETUP.EXE", line)
        program = wb.StartedProgram(self.bench, int(fields["pid"]), "SETUP.EXE")
        self.bench._programs.append(program)
        return program

    def expect_box(self, program, text, buttons):
        box = program.wait_box(timeout=20)
        self.assertEqual((box.caption, box.text, box.buttons), (PRODUCT, text, buttons))
        return box

    def change_disk(self, program, disks, number):
        """At "insert disk n": the next disk goes in, OK."""
        box = self.expect_box(program, INSERT_DISK % number, ["IDOK", "IDCANCEL"])
        self.assertEqual(box.icon, "none")
        self.put_disk(disks, number)
        program.press_box(IDOK, box=box)

    def expect_tree(self, out):
        self.assertEqual(tree(out), tree(self.expected))

    def finish(self, program, code=0):
        try:
            self.assertEqual(program.wait(timeout=60), code)
        except BaseException:
            program.kill()
            raise

    def start_set(self, name, exe_pieces):
        return self.build_set(name, [50_000_000], exe_pieces)


class SpannedTest(SetBase):
    def test_three_disk_sets_of_both_kinds_extract_the_whole_tree(self):
        # .ZIP pieces: disk 1 (beside the program) ends 2 bytes into the
        # signature of big.bin, disk 2 exactly after the second chunk of
        # notes.bin's data.
        records, program_size = self.layout(False)
        sig_big = records[1][0]
        notes = records[4]
        self.assertGreater(notes[2] - notes[1], 2 * CHUNK)
        sizes = [program_size + sig_big + 2, notes[1] + 2 * CHUNK - sig_big, 50_000_000]
        zip_disks = self.build_set("zip-set", sizes, False)
        self.assertEqual(len(zip_disks), 3)
        self.assertEqual((zip_disks[0][0] / "SETUP.ZIP").stat().st_size, sig_big)
        self.assertEqual((zip_disks[1][0] / "SETUP.ZIP").stat().st_size, sizes[1])

        # .EXE pieces: disk 1 ends inside big.bin's data at the file
        # alignment (512), disk 2 four bytes after the signature of readme.
        records, _ = self.layout(True)
        big = records[1]
        aligned = (big[1] // 512 + 1) * 512
        self.assertLess(aligned, big[2])
        readme = records[5]
        sizes = [aligned, readme[0] + 8 - aligned, 50_000_000]
        exe_disks = self.build_set("exe-set", sizes, True)
        self.assertEqual(len(exe_disks), 3)
        self.assertEqual((exe_disks[0][0] / "SETUP.EXE").stat().st_size, aligned)
        self.assertEqual((exe_disks[1][0] / "SETUP.EXE").stat().st_size, readme[0] - aligned)

        for kind, disks in (("zip", zip_disks), ("exe", exe_disks)):
            with self.subTest(kind=kind):
                out = self.work / ("out-" + kind)
                self.put_disk(disks, 1)
                program = self.start(out)
                try:
                    for number in (3, 1, 2, 3):
                        self.change_disk(program, disks, number)
                except BaseException:
                    program.kill()
                    raise
                self.finish(program)
                self.expect_tree(out)

    def test_wrong_and_unlabelled_disks(self):
        records, program_size = self.layout(False)
        sizes = [program_size + records[2][0], records[5][0] - records[2][0], 50_000_000]
        disks = self.build_set("prompt-set", sizes, False)
        self.assertEqual(len(disks), 3)
        out = self.work / "out-prompts"
        self.put_disk(disks, 1)
        program = self.start(out)
        try:
            # The last disk without its label: Retry reads it again, and again
            # after the label is there.
            box = self.expect_box(program, INSERT_DISK % 3, ["IDOK", "IDCANCEL"])
            self.put_disk(disks, 3, label=False)
            program.press_box(IDOK, box=box)
            box = self.expect_box(program, DISK_MISSING % 3, ["IDABORT", "IDRETRY", "IDIGNORE"])
            self.assertEqual(box.icon, "question-or-information")
            program.press_box(IDRETRY, box=box)
            box = self.expect_box(program, DISK_MISSING % 3, ["IDABORT", "IDRETRY", "IDIGNORE"])
            self.put_disk(disks, 3)
            program.press_box(IDRETRY, box=box)
            # Disk 2 where disk 1 is wanted: asked again after OK.
            box = self.expect_box(program, INSERT_DISK % 1, ["IDOK", "IDCANCEL"])
            self.put_disk(disks, 2)
            program.press_box(IDOK, box=box)
            box = self.expect_box(program, INSERT_DISK % 1, ["IDOK", "IDCANCEL"])
            self.put_disk(disks, 1)
            program.press_box(IDOK, box=box)
            # Disk 2 without a label: Ignore takes it as disk 2.
            box = self.expect_box(program, INSERT_DISK % 2, ["IDOK", "IDCANCEL"])
            self.put_disk(disks, 2, label=False)
            program.press_box(IDOK, box=box)
            box = self.expect_box(program, DISK_MISSING % 2, ["IDABORT", "IDRETRY", "IDIGNORE"])
            program.press_box(IDIGNORE, box=box)
            # Disk 3 is asked for while the unlabelled disk is still in the drive.
            box = self.expect_box(program, DISK_MISSING % 3, ["IDABORT", "IDRETRY", "IDIGNORE"])
            self.put_disk(disks, 3)
            program.press_box(IDRETRY, box=box)
        except BaseException:
            program.kill()
            raise
        self.finish(program)
        self.expect_tree(out)

        # Abort gives up: the run ends there, the program ends, and nothing is
        # made, the directory not being read yet.
        out = self.work / "out-abort"
        self.put_disk(disks, 1)
        program = self.start(out)
        try:
            box = self.expect_box(program, INSERT_DISK % 3, ["IDOK", "IDCANCEL"])
            self.put_disk(disks, 3, label=False)
            program.press_box(IDOK, box=box)
            box = self.expect_box(program, DISK_MISSING % 3, ["IDABORT", "IDRETRY", "IDIGNORE"])
            program.press_box(IDABORT, box=box)
            while program.running():
                shown = [w for w in self.bench.list_windows(exe=program.name)
                         if w["visible"] == "1" and w.get("class") == "#32770" and
                         not w.get("title", "").startswith(PRODUCT + " - ")]
                self.assertEqual(shown, [], "a further box appeared")
                time.sleep(0.05)
        except BaseException:
            program.kill()
            raise
        self.finish(program, 1)
        self.assertFalse((out / "a.txt").exists())


class RunButtonTest(SetBase):
    """The Run button with a stand-in manager that records its command line."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.recorder = cls.bench.wine_dir / "record_command.exe"
        if not cls.recorder.exists():
            raise AssertionError("%s is missing; build the win64 preset" % cls.recorder)
        cls.plain = sfx_files.build(cls.work / "plain.exe", cls.archive)

    def tearDown(self):
        self.bench.delete_registry("HKCR\\tolvar")

    def install_manager(self, folder_name, quoted):
        """Copies the stand-in to work/folder_name and registers it; returns
        the file its command line goes to and the program part as registered."""
        folder = self.work / folder_name
        folder.mkdir(exist_ok=True)
        program = folder / "manager.exe"
        shutil.copy(self.recorder, program)
        record = folder / "manager.txt"
        if record.exists():
            record.unlink()
        path = self.bench.windows_path(program)
        part = '"%s"' % path if quoted else path
        self.bench.set_registry(MANAGER_KEY, None, part + ' "%1"')
        return record, part

    def open_dialog(self, exe=None, line=None):
        """Starts the program without AUTO and waits for its dialog."""
        if line is None:
            program = self.bench.launch(exe)
        else:
            fields = self.bench._fields("start", "A:\\SETUP.EXE", line)
            program = wb.StartedProgram(self.bench, int(fields["pid"]), "SETUP.EXE")
            self.bench._programs.append(program)
        try:
            self.bench.wait_window(PRODUCT + " - ", exe=program.name, timeout=20)
        except BaseException:
            program.kill()
            raise
        return program

    def press_run_and_expect_launch(self, program, record, expected):
        try:
            self.bench.click(IDC_RUN_MANAGER, exe=program.name)
            wb.wait_until(lambda: record.exists() and record.stat().st_size > 0, timeout=20)
            self.assertEqual(program.wait(timeout=20), 1)  # the dialog ended, nothing unpacked
        except BaseException:
            program.kill()
            raise
        self.assertEqual(record.read_bytes().decode("latin-1"), expected)

    def test_run_starts_the_registered_manager_with_the_own_path(self):
        own = self.bench.windows_path(self.plain)
        for folder, quoted in (("manager", False), ("Manager Folder", True)):
            with self.subTest(folder=folder):
                record, part = self.install_manager(folder, quoted)
                program = self.open_dialog(self.plain)
                self.press_run_and_expect_launch(program, record, '%s "%s"' % (part, own))

    def test_spanned_set_hands_over_the_zip_name_unless_its_pieces_are_exe(self):
        record, part = self.install_manager("manager", False)
        for exe_pieces, handed in ((False, "A:\\SETUP.zip"), (True, "A:\\SETUP.EXE")):
            with self.subTest(exe_pieces=exe_pieces):
                disks = self.start_set("run-set-%d" % exe_pieces, exe_pieces)
                self.put_disk(disks, 1)
                if record.exists():
                    record.unlink()
                program = self.open_dialog(line='"A:\\SETUP.EXE"')
                self.press_run_and_expect_launch(program, record, '%s "%s"' % (part, handed))

    def expect_not_found(self, program):
        box = self.expect_box(program, catalogue_text(27), ["IDOK"])
        self.assertEqual(box.icon, "none")
        program.press_box(IDOK, box=box)
        time.sleep(0.3)
        self.assertTrue(program.running(), "the dialog ended")

    def test_not_found_without_the_registration_or_with_shift_held(self):
        self.bench.delete_registry("HKCR\\tolvar")
        program = self.open_dialog(self.plain)
        try:
            self.bench.click(IDC_RUN_MANAGER, exe=program.name)
            self.expect_not_found(program)

            record, _ = self.install_manager("manager", False)
            hwnd, _ = self.bench.wait_window(PRODUCT + " - ", exe=program.name)
            env = dict(os.environ, DISPLAY=self.bench.display)
            subprocess.run(["xdotool", "keydown", "shift"], env=env, check=True, timeout=10)
            try:
                # The key reaches the dialog's thread as input; the click follows it.
                time.sleep(0.5)
                self.bench.click(IDC_RUN_MANAGER, exe=program.name)
                self.expect_not_found(program)
            finally:
                subprocess.run(["xdotool", "keyup", "shift"], env=env, timeout=10)
            self.assertFalse(record.exists())
            self.bench.click(2, exe=program.name)  # Close, nothing unpacked
            self.assertEqual(program.wait(timeout=20), 1)
        except BaseException:
            program.kill()
            raise
