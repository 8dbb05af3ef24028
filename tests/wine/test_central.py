"""Archives as today's writers stream them, inside real self-extractors under
wine64: the program reads the central directory first and takes the sizes
and CRC of streamed entries from it. Each archive is made at test time by
another tool (Info-ZIP zip to a pipe, Python's zipfile on a stream that
cannot seek) or by hand (bare data descriptors, entries the directory does
not show), carried into the self-extractor byte for byte, run in AUTO mode,
and compared byte for byte with what Info-ZIP unzip and 7-Zip extract from
the same file. An entry the directory does not show stops the run with one
box naming it, before anything is made."""

import io
import shutil
import struct
import subprocess
import unittest
import zipfile
import zlib

import sfx_files
import winebench as wb
from test_hostile import run_auto, tree

TIME = (2010, 1, 1, 12, 0, 0)
FILES = {
    "readme.txt": b"streamed entries\r\n" * 40,
    "docs/words.txt": b" ".join(b"word%d" % i for i in range(9000)),
    "bin/random.bin": bytes((i * 7919 + (i >> 3)) & 0xFF for i in range(70000)),
    "empty.dat": b"",
}


class Unseekable(io.RawIOBase):
    """A stream written forward only, as a pipe is."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def python_streamed():
    sink = Unseekable()
    with zipfile.ZipFile(sink, "w") as z:
        for name, data in FILES.items():
            info = zipfile.ZipInfo(name, TIME)
            info.compress_type = zipfile.ZIP_STORED if name.endswith(".bin") else zipfile.ZIP_DEFLATED
            with z.open(info, "w") as f:
                f.write(data)
    return bytes(sink.data)


def handmade(entries, signature=True):
    """Streamed entries written by hand: bit 3, zeros in the local header,
    a descriptor (with or without its signature). An entry is (name, data,
    listed, local_size): listed False leaves it out of the directory;
    local_size, when given, is written into the local header as if bit 3
    were clear."""
    out, central = bytearray(), bytearray()
    for name, data, listed, local_size in entries:
        packed = zlib.compress(data)[2:-4]
        crc = zlib.crc32(data)
        flags, crc_l, size_l, plain_l = 8, 0, 0, 0
        if local_size is not None:
            flags, crc_l, size_l, plain_l = 0, zlib.crc32(data[:local_size]), local_size, local_size
            packed = data
        method = 8 if local_size is None else 0
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0x6000, 0x3C21, crc_l, size_l, plain_l,
                           len(name), 0) + name.encode() + packed
        if local_size is None:
            out += (struct.pack("<I", 0x08074B50) if signature else b"") + struct.pack("<III", crc, len(packed),
                                                                                        len(data))
        if listed:
            central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, method, 0x6000, 0x3C21, crc,
                                   len(packed), len(data), len(name), 0, 0, 0, 0, 0, offset) + name.encode()
    count = sum(1 for e in entries if e[2])
    return bytes(out + central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), len(out), 0))


class CentralDirectoryTest(sfx_files.SelfExtractorTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        seed = cls.work / "seed.zip"
        with zipfile.ZipFile(seed, "w") as z:
            z.writestr("seed.txt", b"seed")
        cls.host = sfx_files.build(cls.work / "host.exe", seed)

    def make(self, name, archive):
        raw = self.work / (name + ".zip")
        raw.write_bytes(archive)
        return raw, sfx_files.with_archive(self.host, archive, self.work / (name + ".exe"))

    def run_auto(self, exe):
        """(the text of the one error box or None, the scratch tree)."""
        return run_auto(self, self.bench, self.work, exe)[:2]

    def references(self, raw, exe):
        """What Info-ZIP unzip extracts from the self-extractor and 7-Zip from
        the archive, as trees under "out/"."""
        found = []
        for name, command in (("unzip", ["unzip", "-q", "-o", str(exe), "-d"]), ("7z", ["7z", "x", "-y", str(raw)])):
            target = self.work / ("ref-%s-%s" % (name, exe.stem))
            shutil.rmtree(target, ignore_errors=True)
            target.mkdir()
            if name == "7z":
                command = command + ["-o" + str(target / "out")]
            else:
                command = command + [str(target / "out")]
            subprocess.run(command, check=True, capture_output=True, timeout=60)
            found.append(tree(target))
        return found

    def test_streamed_archives_extract_like_unzip_and_7zip(self):
        src = self.work / "src"
        shutil.rmtree(src, ignore_errors=True)
        for name, data in FILES.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_bytes(data)
        piped = subprocess.run("zip -q -r - . | cat", shell=True, cwd=src, check=True, capture_output=True).stdout
        cases = [
            ("zip-to-a-pipe", piped),
            ("python-stream", python_streamed()),
            ("bare-descriptors", handmade([(n, d, True, None) for n, d in FILES.items()], signature=False)),
        ]
        for name, archive in cases:
            with self.subTest(name):
                self.assertEqual(struct.unpack_from("<H", archive, 6)[0] & 8, 8, "the first entry is not streamed")
                raw, exe = self.make(name, archive)
                shown, found = self.run_auto(exe)
                self.assertIsNone(shown)
                unzip, sevenzip = self.references(raw, exe)
                self.assertEqual(found, unzip)
                self.assertEqual(found, sevenzip)
                for path, data in FILES.items():
                    self.assertEqual(found["out/" + path], data)

    def test_entries_the_directory_does_not_show_stop_the_run(self):
        first = ("first.txt", b"listed first\r\n", True, None)
        hidden = ("hidden.txt", b"not in the directory\r\n", False, None)
        last = ("last.txt", b"listed last\r\n", True, None)
        inner = handmade([hidden])[:-22]
        inner = inner[:inner.index(b"PK\x01\x02")] if b"PK\x01\x02" in inner else inner
        cover = ("cover.bin", b"visible" + inner, True, 7)
        cases = [
            ("left-out", handmade([first, hidden, last]),
             "Invalid ZIP header: hidden.txt is not in the Zip file's central directory.  Unzip operation cancelled.",
             {}),
            ("hidden-in-data", handmade([first, cover, last]),
             "Invalid ZIP header: the local header of cover.bin does not match the Zip file's central directory.  "
             "Unzip operation cancelled.",
             {}),
        ]
        drive_c = self.bench.prefix / "drive_c"
        for name, archive, text, files in cases:
            with self.subTest(name):
                _, exe = self.make(name, archive)
                listed = subprocess.run(["unzip", "-Z1", str(exe)], capture_output=True, text=True).stdout.split()
                self.assertNotIn("hidden.txt", listed)
                shown, found = self.run_auto(exe)
                self.assertEqual(shown, text)
                self.assertEqual(found, files)
                self.assertFalse((drive_c / "hidden.txt").exists())


if __name__ == "__main__":
    unittest.main()
