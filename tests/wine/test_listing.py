"""What a reader lists is what the program unpacks, under wine64.

A mail gateway or a virus scanner lists a self-extractor with a ZIP reader;
here Python's zipfile and 7-Zip (`7z x -tzip`) stand for them. Each case
carries an archive into a real self-extractor, byte for byte where
tolvar-build would rewrite or refuse it (sfx_files.with_archive), runs it
in AUTO mode and compares what it writes with what both readers take from
the same file:

- the spanned flag on a program that holds its whole archive, started from
  an ordinary folder and from a volume labelled as disk 1 of a set;
- a second directory and end record hidden in the end record's comment, and
  an end record whose offset names another directory than the one ending at
  it (the readers disagree; the program writes nothing);
- tolvar-build, given such a zip, refuses it;
- data descriptors found by the directory's sizes: one without its signature
  whose CRC reads like the signature, and Zip64 descriptors of 20 and 24
  bytes."""

import io
import shutil
import struct
import subprocess
import zipfile
import zlib

import sfx_files
import winebench as wb
from test_hostile import DAMAGED, one_error_box, run_auto, tree

SFX_FLAG_SPANNED = 0x1000
TIME = (2010, 1, 1, 12, 0, 0)
FILES = {
    "readme.txt": b"what a reader lists\r\n" * 30,
    "docs/words.txt": b" ".join(b"word%d" % i for i in range(3000)),
}


def plain_zip(files):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as z:
        for name, content in files.items():
            z.writestr(zipfile.ZipInfo(name, TIME), content, zipfile.ZIP_DEFLATED)
    return data.getvalue()


def with_crc(data, target):
    """data with four bytes appended that make its CRC-32 `target`."""
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    register = zlib.crc32(data) ^ 0xFFFFFFFF
    want = target ^ 0xFFFFFFFF
    for _ in range(4):
        index = next(i for i in range(256) if table[i] >> 24 == want >> 24)
        want = ((want ^ table[index]) << 8 | index) & 0xFFFFFFFF
    return data + bytes(((want ^ register) >> (8 * k)) & 0xFF for k in range(4))


def streamed_zip(files, descriptor):
    """Entries written without sizes before their data (flag bit 3): the
    descriptor after each is "bare" (12 bytes), "signed" (16), or, after a
    Zip64 field in the local header, "bare64" (20) or "signed64" (24)."""
    wide = descriptor.endswith("64")
    out, central = bytearray(), bytearray()
    for name, data in files.items():
        packed = zlib.compress(data)[2:-4]
        crc = zlib.crc32(data)
        extra = struct.pack("<HHQQ", 1, 16, 0, 0) if wide else b""
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45 if wide else 20, 8, 8, 0x6000, 0x3C21, 0, 0, 0,
                           len(name), len(extra)) + name.encode() + extra + packed
        if descriptor.startswith("signed"):
            out += struct.pack("<I", 0x08074B50)
        out += struct.pack("<IQQ" if wide else "<III", crc, len(packed), len(data))
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 8, 8, 0x6000, 0x3C21, crc, len(packed),
                               len(data), len(name), 0, 0, 0, 0, 0, offset) + name.encode()
    return bytes(out + central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(files), len(files), len(central),
                                             len(out), 0))


def with_hidden_entry(archive):
    """The archive with a local record of hidden.txt put before its directory
    and left out of it."""
    hidden = plain_zip({"hidden.txt": b"not listed\r\n"})
    record = hidden[:hidden.index(b"PK\x01\x02")]
    end = archive.rindex(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", archive, end + 10)
    data = bytearray(archive[:offset] + record + archive[offset:])
    struct.pack_into("<I", data, len(data) - 22 + 16, offset + len(record))
    return bytes(data)


def with_directory_in_the_comment(archive, base=0):
    """The archive (its offsets counted from `base` bytes before it) with a
    second directory and end record, which list hidden.txt (its local record
    with them), as its end record's comment."""
    fake = bytearray(plain_zip({"hidden.txt": b"hidden in the comment\r\n"}))
    start = base + len(archive)
    end = fake.rindex(b"PK\x05\x06")
    central = struct.unpack_from("<I", fake, end + 16)[0]
    struct.pack_into("<I", fake, central + 42, start)
    struct.pack_into("<I", fake, end + 16, start + central)
    data = bytearray(archive)
    struct.pack_into("<H", data, len(data) - 2, len(fake))
    return bytes(data + fake)


def with_directory_before_the_end_record(archive, base=0):
    """The end record still names the archive's directory, and another one,
    listing only the first entry, ends where the record begins."""
    end = archive.rindex(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", archive, end + 10)
    offset -= base
    name_length, extra_length, comment_length = struct.unpack_from("<HHH", archive, offset + 28)
    first = archive[offset:offset + 46 + name_length + extra_length + comment_length]
    data = bytearray(archive[:end] + first + archive[end:])
    struct.pack_into("<I", data, len(data) - 22 + 12, len(first))
    return bytes(data)


class ListingTest(sfx_files.SelfExtractorTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        seed = cls.work / "seed.zip"
        seed.write_bytes(plain_zip({"seed.txt": b"seed"}))
        cls.host = sfx_files.build(cls.work / "host.exe", seed)

    def carry(self, name, archive, **config):
        exe = sfx_files.with_archive(self.host, archive, self.work / (name + ".exe"))
        return sfx_files.with_config(exe, exe, **config) if config else exe

    def python_lists(self, path):
        """{"out/" + name: bytes (None for a folder)} as zipfile reads it."""
        with zipfile.ZipFile(path) as z:
            return {"out/" + i.filename: None if i.is_dir() else z.read(i) for i in z.infolist()}

    def names_listed(self, path):
        """The names Python's zipfile and 7-Zip list (as "out/" paths with
        their folders), without reading the entries."""
        with zipfile.ZipFile(path) as z:
            python = set(self.files_of({"out/" + name: b"" for name in z.namelist()}))
        result = subprocess.run(["7z", "l", "-ba", "-slt", "-tzip", str(path)], capture_output=True, text=True,
                                timeout=wb.scaled(60))
        sevenzip = set(self.files_of({"out/" + line[len("Path = "):]: b"" for line in result.stdout.splitlines()
                                      if line.startswith("Path = ")}))
        return python, sevenzip

    def sevenzip_lists(self, path):
        target = self.work / ("7z-" + path.stem)
        shutil.rmtree(target, ignore_errors=True)
        subprocess.run(["7z", "x", "-tzip", "-y", "-o" + str(target / "out"), str(path)], capture_output=True,
                       timeout=wb.scaled(60))
        return tree(target)

    def files_of(self, listing):
        """The files of a listing with their folders, as a written tree has them."""
        found = {}
        for path, data in listing.items():
            parts = path.split("/")
            for i in range(1, len(parts)):
                found["/".join(parts[:i]) + "/"] = None
            if data is not None:
                found[path] = data
        return found

    def expect_as_listed(self, exe, raw_name, archive):
        """The program writes exactly what both readers take from the archive."""
        raw = self.work / (raw_name + ".zip")
        raw.write_bytes(archive)
        shown, found, _ = run_auto(self, self.bench, self.work, exe)
        self.assertIsNone(shown)
        self.assertEqual(found, self.files_of(self.python_lists(exe)))
        self.assertEqual(found, self.sevenzip_lists(raw))

    # -- 1: the spanned flag on a single file ------------------------------------

    def run_from_disk_one(self, exe, name):
        """Starts exe as A:\\SETUP.EXE from a volume labelled as disk 1 of a
        set, in AUTO mode; returns (the one error box or None, the tree)."""
        disk = self.work / ("disk-" + name)
        shutil.rmtree(disk, ignore_errors=True)
        disk.mkdir()
        shutil.copy(exe, disk / "SETUP.EXE")
        scratch = self.work / ("scratch-disk-" + name)
        shutil.rmtree(scratch, ignore_errors=True)
        scratch.mkdir()
        self.bench.map_drive("a", disk, "PKBACK# 001")
        try:
            line = '"A:\\SETUP.EXE" /auto %s' % self.bench.windows_path(scratch / "out")
            program = wb.StartedProgram(self.bench, int(self.bench._fields("start", "A:\\SETUP.EXE", line)["pid"]),
                                        "SETUP.EXE")
            self.bench._programs.append(program)
            return one_error_box(self, self.bench, program), tree(scratch)
        finally:
            self.bench.unmap_drive("a")

    def test_spanned_flag_on_a_whole_archive_reads_it_through_its_directory(self):
        archive = plain_zip(FILES)
        flags = sfx_files.read_config(self.host.read_bytes(), "flags") | SFX_FLAG_SPANNED
        sound = self.carry("flagged", archive, flags=flags)
        with self.subTest("ordinary folder"):
            self.expect_as_listed(sound, "flagged", archive)
        with self.subTest("volume of disk 1"):
            shown, found = self.run_from_disk_one(sound, "sound")
            self.assertIsNone(shown)
            self.assertEqual(found, self.files_of(self.python_lists(sound)))
        # An entry left out of the directory is refused before anything is
        # made, wherever the program is started from; the readers do not
        # list it.
        hostile = self.carry("flagged-hidden", with_hidden_entry(archive), flags=flags)
        self.assertNotIn("out/hidden.txt", self.python_lists(hostile))
        not_listed = ("Invalid ZIP header: hidden.txt is not in the Zip file's central directory.  Unzip "
                      "operation cancelled.")
        with self.subTest("hidden, ordinary folder"):
            shown, found, _ = run_auto(self, self.bench, self.work, hostile)
            self.assertEqual((shown, found), (not_listed, {}))
        with self.subTest("hidden, volume of disk 1"):
            self.assertEqual(self.run_from_disk_one(hostile, "hostile"), (not_listed, {}))

    # -- 2 and 3: the end record the readers take --------------------------------

    def test_another_end_record_than_the_readers_take_is_damage(self):
        base = sfx_files.read_config(self.host.read_bytes(), "archiveOffset")
        archive, real_end = sfx_files.shift_zip(plain_zip(FILES), base)
        not_listed = ("Invalid ZIP header: readme.txt is not in the Zip file's central directory.  Unzip "
                      "operation cancelled.")
        cases = [
            # The configuration names the end record the archive came with;
            # the readers, searching from the end, meet the one in its comment.
            ("comment", with_directory_in_the_comment(archive, base), real_end, DAMAGED),
            # The configuration names the record the readers take: its
            # directory does not list the entries the file begins with.
            ("comment-as-configured", with_directory_in_the_comment(archive, base), None, not_listed),
            ("directory-before-the-record", with_directory_before_the_end_record(archive, base), None, DAMAGED),
        ]
        for name, hostile, end, text in cases:
            with self.subTest(name):
                exe = sfx_files.with_archive(self.host, hostile, self.work / (name + ".exe"), rebase=False)
                if end is not None:
                    exe = sfx_files.with_config(exe, exe, endRecordOffset=end)
                # What makes the file hostile: the readers list different entries.
                python, sevenzip = self.names_listed(exe)
                self.assertNotEqual(python, sevenzip)
                shown, found, _ = run_auto(self, self.bench, self.work, exe)
                self.assertEqual((shown, found), (text, {}))

    def test_the_builder_refuses_an_end_record_in_the_comment(self):
        raw = self.work / "comment-input.zip"
        raw.write_bytes(with_directory_in_the_comment(plain_zip(FILES)))
        self.assertIn("out/hidden.txt", self.python_lists(raw))
        sevenzip = self.sevenzip_lists(raw)
        # 7-Zip took the archive (a failed run would list nothing at all).
        self.assertIn("out/readme.txt", sevenzip)
        self.assertNotIn("out/hidden.txt", sevenzip)
        out = self.work / "comment-input.exe"
        result = subprocess.run([str(sfx_files.builder_path()), "--stub", str(sfx_files.stub_path()), "--out",
                                 str(out), str(raw)], capture_output=True, text=True, timeout=wb.scaled(60))
        self.assertEqual(result.returncode, 1)
        self.assertIn("the archive's comment holds another end-of-central-directory record", result.stderr)
        self.assertFalse(out.exists())
        # An ordinary comment is kept, and the program writes what both list.
        commented = io.BytesIO(plain_zip(FILES))
        with zipfile.ZipFile(commented, "a") as z:
            z.comment = b"an ordinary comment"
        (self.work / "commented.zip").write_bytes(commented.getvalue())
        exe = sfx_files.build(self.work / "commented.exe", self.work / "commented.zip")
        self.expect_as_listed(exe, "commented", commented.getvalue())

    # -- 7: data descriptors -------------------------------------------------------

    def test_data_descriptors_are_found_by_the_directorys_sizes(self):
        files = dict(FILES)
        # A CRC that reads like the descriptor's signature (PK 07 08).
        files["crc.bin"] = with_crc(b"a CRC like a signature\r\n", 0x08074B50)
        self.assertEqual(zlib.crc32(files["crc.bin"]), 0x08074B50)
        files["after.txt"] = b"the entry after it\r\n"
        for descriptor in ("bare", "signed", "bare64", "signed64"):
            with self.subTest(descriptor):
                archive = streamed_zip(files, descriptor)
                exe = self.carry("descriptor-" + descriptor, archive)
                self.expect_as_listed(exe, "descriptor-" + descriptor, archive)
