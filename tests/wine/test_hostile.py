"""Hostile and damaged archives inside real self-extractors under wine64.

tolvar-build refuses bad input, so each file is made from a good archive and
damaged afterwards: fields of a local header changed in place (the archive is
not covered by the stub CRC), names swapped for hostile ones of the same
length, the file cut short, or the header text and configuration changed and
re-signed. Each runs in AUTO mode into a scratch folder of its own; the one
error box is read and compared exactly, and afterwards the whole scratch tree
(and the drive root a hostile name aims at) holds exactly what it must. The
program always ends by itself, with exit code 3 after a refused name, 2
after any other refusal and 0 after a whole run."""

import io
import os
import re
import shutil
import struct
import time
import unittest
import zipfile
import zlib
from pathlib import Path

import sfx_files  # puts tools/ on the module path
import pack_catalog  # noqa: E402 (after sfx_files)
import winebench as wb
from winebench import IDOK

PRODUCT = "Tolvar Self-Extractor"
HEADER_CORRUPT = "Tolvar Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was created.   "
           "If you downloaded this file, try downloading again.")
INVALID_HEADER = "Invalid ZIP header.  Possible cause: file transfer error."
NAME_TOO_LONG = ("Zip contains filenames longer than are allowed by\nWindows. Tolvar Self-Extractor cannot "
                 "process this\nZip file.")
UNSUPPORTED = "Unsupported compression method"

KEPT = b"kept\r\n"
VICTIM = b"victim data " * 400
VICTIM_NAME = "abcdefghijk"  # 11 characters, the length of every hostile name below


def bad_size(path):
    return "ZIP damaged: file %s: its data does not match its recorded size.  Possible cause: file transfer error." % path


def unsafe(name):
    return ("Unsafe file name in Zip file: %s.  Unzip operation cancelled; nothing was unzipped outside "
            "the Unzip To folder." % name)


def good_archive():
    """first/kept.txt stored, then the victim deflated, in this order."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as z:
        z.writestr(zipfile.ZipInfo("first/kept.txt", (2010, 1, 1, 12, 0, 0)), KEPT, zipfile.ZIP_STORED)
        z.writestr(zipfile.ZipInfo(VICTIM_NAME, (2010, 1, 1, 12, 0, 0)), VICTIM, zipfile.ZIP_DEFLATED)
    return data.getvalue()


class Records:
    """Offsets of the records of the archive inside a self-extractor."""

    def __init__(self, data):
        self.archive = sfx_files.read_config(data, "archiveOffset")
        self.locals = []
        at = self.archive
        while data[at:at + 4] == b"PK\x03\x04":
            self.locals.append(at)
            size, name_length, extra_length = struct.unpack_from("<I4xHH", data, at + 18)
            at += 30 + name_length + extra_length + size
        self.central = at
        self.end = sfx_files.read_config(data, "endRecordOffset")

    def victim_name(self, data):
        """Offsets of the victim's name in its local and its central header."""
        local = self.locals[1] + 30
        central = data.index(VICTIM_NAME.encode(), self.central)
        return local, central


class HostileSelfExtractorTest(sfx_files.SelfExtractorTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        source = cls.work / "good.zip"
        source.write_bytes(good_archive())
        cls.good = sfx_files.build(cls.work / "good.exe", source)
        cls.data = cls.good.read_bytes()
        cls.records = Records(cls.data)
        assert len(cls.records.locals) == 2

    # -- making the files -------------------------------------------------------

    def variant(self, name, change):
        data = bytearray(self.data)
        change(data)
        path = self.work / (name + ".exe")
        path.write_bytes(bytes(data))
        return path

    def resigned(self, name, change):
        path = self.variant(name, change)
        return sfx_files.with_config(path, path)

    def renamed(self, name, hostile):
        assert len(hostile) == len(VICTIM_NAME)

        def change(data):
            for at in self.records.victim_name(self.data):
                data[at:at + len(hostile)] = hostile.encode("latin-1")
        return self.variant(name, change)

    def local_field(self, name, entry, offset, fmt, value):
        def change(data):
            struct.pack_into(fmt, data, self.records.locals[entry] + offset, value)
        return self.variant(name, change)

    def victim_size(self, name, size):
        """The victim's uncompressed size changed alike in its local and its
        central header, so that the two still agree."""
        def change(data):
            local, central = self.records.victim_name(self.data)
            struct.pack_into("<I", data, local - 30 + 22, size)
            struct.pack_into("<I", data, central - 46 + 24, size)
        return self.variant(name, change)

    # -- running them ---------------------------------------------------------------

    def run_auto(self, exe):
        return run_auto(self, self.bench, self.work, exe)

    def expect(self, exe, text, files):
        shown, found, _ = self.run_auto(exe)
        self.assertEqual(shown, text)
        self.assertEqual(found, files)

    # -- the cases ------------------------------------------------------------------

    def test_intact_file_extracts_everything(self):
        self.expect(self.good, None, {"out/": None, "out/first/": None, "out/first/kept.txt": KEPT,
                                      "out/" + VICTIM_NAME: VICTIM})

    def test_damaged_entries_stop_the_run_at_the_exact_message(self):
        kept = {"out/": None, "out/first/": None, "out/first/kept.txt": KEPT}
        victim_at = self.records.locals[1]
        # The central directory is the authority: every local header is read
        # against it before the first file is made, so a local header changed
        # alone stops the run with nothing made.
        mismatch = ("Invalid ZIP header: the local header of %s does not match the Zip file's central "
                    "directory.  Unzip operation cancelled." % VICTIM_NAME)
        not_found = ("Invalid ZIP header: %s is in the Zip file's central directory but not in the Zip file.  "
                     "Unzip operation cancelled." % VICTIM_NAME)
        cases = [
            ("bad-crc", self.local_field("bad-crc", 1, 14, "<I", 0x0BADCAFE), lambda exe: mismatch, {}),
            ("method", self.local_field("method", 1, 8, "<H", 12), lambda exe: mismatch, {}),
            ("signature", self.local_field("signature", 1, 2, "<H", 0x0909), lambda exe: not_found, {}),
            ("name-201", self.local_field("name-201", 1, 26, "<H", 201), lambda exe: NAME_TOO_LONG, {}),
            ("size-beyond", self.local_field("size-beyond", 1, 18, "<I", 0x7FFFFFF0), lambda exe: mismatch, {}),
            # The end record's signature is still where the configuration says,
            # so start-up passes; the run reads the whole record before it
            # makes anything.
            ("cut-in-end", self.variant("cut-in-end", lambda d: d.__delitem__(slice(self.records.end + 10, None))),
             lambda exe: DAMAGED, {}),
            # A stream that never reaches its final block runs out on the filler.
            ("runaway", self.variant("runaway", lambda d: d.__setitem__(
                victim_at + 30 + len(VICTIM_NAME), d[victim_at + 30 + len(VICTIM_NAME)] & 0xFE)), None, None),
        ]
        for name, exe, text, files in cases:
            with self.subTest(name):
                shown, found, _ = self.run_auto(exe)
                if name == "runaway":
                    # Whatever the cleared final bit leads to, it is one
                    # "ZIP damaged" box for the victim, the first file
                    # intact and nothing of the victim, under any name.
                    self.assertIsNotNone(shown)
                    self.assertTrue(shown.startswith("ZIP damaged: file "), shown)
                    self.assertEqual(found, kept)
                    continue
                self.assertEqual(shown, text(exe))
                self.assertEqual(found, files)

    def test_data_that_does_not_make_its_declared_size_stops_the_run(self):
        kept = {"out/": None, "out/first/": None, "out/first/kept.txt": KEPT}
        # A bomb: 64 MiB of zeros in about 64 KiB of Deflate data, declared
        # as 1,024 bytes; the run stops within the first output buffer.
        bomb = io.BytesIO()
        with zipfile.ZipFile(bomb, "w") as z:
            z.writestr(zipfile.ZipInfo("first/kept.txt", (2010, 1, 1, 12, 0, 0)), KEPT, zipfile.ZIP_STORED)
            z.writestr(zipfile.ZipInfo("bomb.bin", (2010, 1, 1, 12, 0, 0)), bytes(64 << 20), zipfile.ZIP_DEFLATED)
        data = bytearray(bomb.getvalue())
        local_name = data.index(b"bomb.bin")
        central_name = data.index(b"bomb.bin", local_name + 1)
        struct.pack_into("<I", data, local_name - 30 + 22, 1024)
        struct.pack_into("<I", data, central_name - 46 + 24, 1024)
        # tolvar-build refuses the bomb; carried in as it is, the program
        # stops at it too.
        bomb_exe = sfx_files.with_archive(self.good, bytes(data), self.work / "bomb.exe")
        cases = [
            ("declared-smaller", self.victim_size("declared-smaller", 1024), VICTIM_NAME),
            ("declared-larger", self.victim_size("declared-larger", len(VICTIM) + 1), VICTIM_NAME),
            ("bomb", bomb_exe, "bomb.bin"),
        ]
        for name, exe, victim in cases:
            with self.subTest(name):
                started = time.monotonic()
                shown, found, scratch = self.run_auto(exe)
                self.assertLess(time.monotonic() - started, 60)
                self.assertEqual(shown, bad_size("%s\\out\\%s" % (self.bench.windows_path(scratch), victim)))
                # Nothing of the refused file stays, under its name or another.
                self.assertEqual(found, kept)

    def test_names_the_platform_cannot_hold_are_refused(self):
        # hostile name (11 characters), as the box shows it
        cases = [
            ("\0bcdefghijk", ""),
            ("abcdefghij.", "abcdefghij."),
            ("sub /xx.txt", "sub /xx.txt"),
            ("*bcdefghijk", "*bcdefghijk"),
            ("a?cdefghijk", "a?cdefghijk"),
            ("x|y<z>.txt\"", "x|y<z>.txt\""),
            ("x\r\nAll OK x", "x??All OK x"),
        ]
        for number, (hostile, shown_name) in enumerate(cases):
            with self.subTest(hostile):
                exe = self.renamed("unheld-%d" % number, hostile)
                shown, found, _ = self.run_auto(exe)
                self.assertEqual(shown, unsafe(shown_name))
                # Refused with the whole directory, before anything is made.
                self.assertEqual(found, {})

    def test_damaged_resource_block_without_the_self_check_is_header_corrupt(self):
        # The packed catalogue as the build made it, found in the stub's data.
        source = (self.bench.build_dir / "runtime" / "catalog_data.cpp").read_text()
        inflated_size = int(re.search(r"RESOURCE_INFLATED_SIZE = (\d+);", source).group(1))
        array = source[source.index("RESOURCE_PACKED["):]
        packed = bytes(int(x, 16) for x in re.findall(r"0x([0-9a-f]{2})", array[array.index("{"):array.index("}")]))
        unchecked = sfx_files.build(self.work / "unchecked.exe", self.work / "good.zip", "--no-crc")
        data = unchecked.read_bytes()
        start = data.index(packed)
        self.assertEqual(data.count(packed), 1)
        # Flips that leave no stream of the recorded size: the inflater must
        # refuse them (zlib, as a second opinion, refuses or sizes them
        # differently too).
        flips = []
        for at in range(40, len(packed), 97):
            for bits in (0x10, 0x03, 0x80):
                damaged = bytearray(packed)
                damaged[at] ^= bits
                try:
                    inflated = zlib.decompressobj(-15).decompress(bytes(damaged))
                except zlib.error:
                    inflated = None
                if inflated is None or len(inflated) != inflated_size:
                    flips.append((at, bits))
                    break
        self.assertGreaterEqual(len(flips), 8)
        for at, bits in flips:
            with self.subTest(at=at, bits=bits):
                damaged = bytearray(data)
                damaged[start + at] ^= bits
                exe = self.work / ("resource-%d.exe" % at)
                exe.write_bytes(bytes(damaged))
                shown, found, _ = self.run_auto(exe)
                self.assertEqual(shown, HEADER_CORRUPT)
                self.assertEqual(found, {})

    def test_dialog_template_damaged_to_its_size_is_header_corrupt(self):
        # The packed block with the main dialog's meter control renamed to a
        # window class nobody registered: it inflates to the size the packer
        # recorded, so only the system's refusal to make the dialog shows it.
        source = (self.bench.build_dir / "runtime" / "catalog_data.cpp").read_text()
        array = source[source.index("RESOURCE_PACKED["):]
        packed = bytes(int(x, 16) for x in re.findall(r"0x([0-9a-f]{2})", array[array.index("{"):array.index("}")]))
        plain = zlib.decompressobj(-15).decompress(packed)
        meter = "meter".encode("utf-16-le")
        self.assertEqual(plain.count(meter), 1)
        renamed = plain.replace(meter, "metex".encode("utf-16-le"))
        # Packed as the build packs it (its smallest stream), and padded to
        # the room of the original.
        candidate = pack_catalog.pack_without_signatures(renamed, "renamed block")
        self.assertLessEqual(len(candidate), len(packed), "the renamed block does not fit the room of the original")
        repacked = candidate + bytes(len(packed) - len(candidate))
        unchecked = sfx_files.build(self.work / "unchecked-dialog.exe", self.work / "good.zip", "--no-crc")
        data = unchecked.read_bytes()
        self.assertEqual(data.count(packed), 1)
        exe = self.work / "dialog-template.exe"
        exe.write_bytes(data.replace(packed, repacked))
        shown, found, _ = self.run_auto(exe)
        self.assertEqual(shown, HEADER_CORRUPT)
        self.assertEqual(found, {})

    def test_hostile_names_make_nothing_outside_the_folder(self):
        drive_c = self.bench.prefix / "drive_c"
        kept = {"out/": None, "out/first/": None, "out/first/kept.txt": KEPT}
        for hostile in ["../evil.txt", "..\\evil.txt", "C:\\evil.txt", "C:evil.txtx", "a.txt:strea",
                        "\\\\srv\\s\\e.t", "//srv/sh/et", "first/aux.t"]:
            with self.subTest(hostile):
                exe = self.renamed("name-%d" % abs(hash(hostile)), hostile)
                shown, found, scratch = self.run_auto(exe)
                self.assertEqual(shown, unsafe(hostile))
                # The directory shows every name before the first file is made.
                self.assertEqual(found, {})
                self.assertEqual(sorted(p.name for p in scratch.parent.iterdir() if "evil" in p.name), [])
                self.assertFalse((drive_c / "evil.txt").exists())
                self.assertFalse((drive_c / "evil.txtx").exists())
        # A rooted name lands inside the folder.
        exe = self.renamed("rooted", "\\rooted.txt")
        self.expect(exe, None, dict(kept, **{"out/rooted.txt": VICTIM}))

    def test_cut_or_misconfigured_files_are_refused_at_start_up(self):
        def cut_at(offset):
            return lambda d: d.__delitem__(slice(offset, None))

        def unterminated(d):
            start = sfx_files.read_config(self.data, "headerTextOffset")
            end = sfx_files.read_config(self.data, "archiveOffset")
            for i in range(start, end):
                if d[i] == 0:
                    d[i] = ord("x")

        header = sfx_files.read_config(self.data, "headerTextOffset")
        # A header text moved back to the last run of 300 bytes without a NUL
        # before it: its first string is longer than any string of the text
        # may be, whatever the stub's bytes there are.
        over_long = [m.start() for m in re.finditer(rb"[^\0]{300}", self.data[:header])][-1]
        cases = [
            ("cut-in-data", self.variant("cut-in-data", cut_at(self.records.locals[1] + 60)), DAMAGED),
            ("cut-in-central", self.variant("cut-in-central", cut_at(self.records.central + 20)), DAMAGED),
            ("header-text-unterminated", self.resigned("unterminated", unterminated), HEADER_CORRUPT),
            ("header-text-offset-beyond",
             sfx_files.with_config(self.good, self.work / "header-beyond.exe", headerTextOffset=1 << 30),
             HEADER_CORRUPT),
            ("header-text-over-its-length",
             sfx_files.with_config(self.good, self.work / "header-long.exe", headerTextOffset=over_long),
             HEADER_CORRUPT),
            ("archive-offset-beyond",
             sfx_files.with_config(self.good, self.work / "archive-beyond.exe", archiveOffset=0xF0000000),
             HEADER_CORRUPT),
        ]
        for name, exe, text in cases:
            with self.subTest(name):
                shown, found, _ = self.run_auto(exe)
                self.assertEqual(shown, text)
                self.assertEqual(found, {})


def run_auto(test, bench, work, exe):
    """Runs exe in AUTO mode into a fresh scratch folder under work; returns
    (the text of the one error box or None, the scratch tree, the scratch
    folder). test checks that at most one box comes and that it is an error."""
    scratch = work / ("scratch-" + exe.stem)
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir()
    program = bench.launch(exe, ["/auto", bench.windows_path(scratch / "out")])
    return one_error_box(test, bench, program), tree(scratch), scratch


def one_error_box(test, bench, program):
    """Waits for the program to end, answering the one error box it may show;
    returns its text or None. test checks that at most one box comes, that it
    is an error, and that the program exits with 0."""
    text = None
    try:
        while program.running():
            boxes = [w for w in bench.list_windows(exe=program.name) if w["visible"] == "1" and w["title"] == PRODUCT]
            if boxes:
                box = program.wait_box(timeout=15)
                test.assertIsNone(text, "a second box: %r" % box.text)
                test.assertEqual((box.buttons, box.icon), (["IDOK"], "error"), box.text)
                text = box.text
                program.press_box(IDOK, box=box)
            time.sleep(0.05)
        expected_code = 0 if text is None else 3 if text.startswith("Unsafe file name") else 2
        test.assertEqual(program.wait(30), expected_code)
    except BaseException:
        program.kill()
        raise
    return text


def tree(root):
    """Every folder ("x/": None) and file (bytes) under root, relative to it."""
    found = {}
    for folder, dirs, files in os.walk(root):
        rel = Path(folder).relative_to(root)
        for d in dirs:
            found[(rel / d).as_posix() + "/"] = None
        for f in files:
            found[(rel / f).as_posix()] = (Path(folder) / f).read_bytes()
    return found


if __name__ == "__main__":
    unittest.main()
