"""Unicode names and exact times under wine64: archives that 7-Zip, Info-ZIP
zip and Python's zipfile make at test time, unpacked in AUTO mode and
compared with what 7-Zip and Info-ZIP unzip extract (names as Unicode,
contents byte for byte, modification times to the second).

Wine runs in a time zone other than UTC, so an entry whose exact time were
replaced by its DOS time (local time) would come out hours off. Names whose
ANSI form holds a double-byte character ending in 0x5C ('\\') are run under
code page 932, on the NT family and as Windows 95 (ANSI file functions).
Hostile Unicode names (fullwidth separators and dots, superscript devices)
are checked against the whole scratch tree and drive_c.

Names and times as other writers store them: Info-ZIP zip's UTF-8 names
without flag bit 11, names in the OEM code page (437, 866, 932) as DOS and
Windows writers store them, run under the locale whose OEM code page that is,
and on Windows 95; macOS-style entries (UTF-8 names in decomposed form, the
old Info-ZIP Unix field, times after 2038); every time field in its order;
and an Info-ZIP self-extractor with padding after it as the input. 7-Zip on
Linux reads UTF-8 names and every time field as Windows does, but keeps OEM
names as bytes: those are compared with Python's zipfile, which reads names
in a given code page."""

import calendar
import datetime
import os
import shutil
import struct
import subprocess
import time
import unicodedata
import unittest
import zipfile
from pathlib import Path

import sfx_files
import winebench as wb
from winebench import IDOK

PRODUCT = "Tolvar Self-Extractor"
ZONE = {"TZ": "America/New_York"}
JAPANESE = "ja_JP.UTF-8"
RUSSIAN = "ru_RU.UTF-8"
# The locale whose OEM code page is 437 (Wine takes C for English, US).
ENGLISH = "C.UTF-8"
UNSAFE = ("Unsafe file name in Zip file: %s.  Unzip operation cancelled; nothing was unzipped outside "
          "the Unzip To folder.")

# Whole seconds, odd, so that a DOS time (two-second steps) would show too.
BASE_TIME = calendar.timegm((2019, 3, 10, 8, 30, 15))

UNICODE_FILES = {
    "Grüße.txt": b"German\r\n",
    "世界/日本語.txt": b"Japanese, one folder down\n" * 40,
    "Ελληνικά/αβγ.txt": b"Greek\n",
    "emoji-\U0001F600.txt": b"outside the basic plane\n",
    "表.txt": b"0x5C trail byte in code page 932\n",
    "ソフト/能力.txt": b"both 0x5C\n",
    "plain.txt": b"ascii\n",
}


def tree(root):
    """{relative path: (bytes or None for a folder, whole-second mtime of a file)}."""
    found = {}
    for path in sorted(Path(root).rglob("*")):
        rel = path.relative_to(root).as_posix()
        found[rel + ("/" if path.is_dir() else "")] = (
            (None, None) if path.is_dir() else (path.read_bytes(), int(path.stat().st_mtime)))
    return found


def files_only(found):
    return {k: v for k, v in found.items() if not k.endswith("/")}


def make_source(root, files):
    for i, (name, data) in enumerate(sorted(files.items())):
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        stamp = BASE_TIME + i * 3601
        os.utime(path, (stamp, stamp))


def expected_files(files):
    return {name: (data, BASE_TIME + i * 3601) for i, (name, data) in enumerate(sorted(files.items()))}


def ntfs_field(modified, accessed=0, created=0):
    """The NTFS extra field with its times attribute (FILETIME ticks)."""
    attribute = struct.pack("<HHQQQ", 1, 24, modified, accessed, created)
    body = b"\0\0\0\0" + attribute
    return struct.pack("<HH", 0x000A, len(body)) + body


def unix_time_field(modified):
    return struct.pack("<HHBi", 0x5455, 5, 1, modified)


def unicode_path_field(stored, name):
    body = struct.pack("<BI", 1, zipfile.crc32(stored)) + name.encode("utf-8")
    return struct.pack("<HH", 0x7075, len(body)) + body


def ticks(seconds):
    return (seconds + 11644473600) * 10000000


def raw_name_archive(path, entries):
    """A stored-only archive with names given as bytes, flag bits as given:
    Python's zipfile cannot write a name in another code page. entries:
    (name bytes, data, flags, extra)."""
    local = bytearray()
    central = bytearray()
    for name, data, flags, extra in entries:
        crc = zipfile.crc32(data)
        dos_time, dos_date = 0x6000, 0x4E2A  # 2019-01-10 12:00:00
        fields = struct.pack("<HHHHHIIIHH", 20, flags, 0, dos_time, dos_date, crc, len(data), len(data),
                             len(name), len(extra))
        central += (b"PK\1\2" + struct.pack("<H", 20) + fields + struct.pack("<HHHII", 0, 0, 0, 0, len(local))
                    + name + extra)
        local += b"PK\3\4" + fields + name + extra + data
    count = len(entries)
    end = b"PK\5\6" + struct.pack("<HHHHIIH", 0, 0, count, count, len(central), len(local), 0)
    Path(path).write_bytes(bytes(local + central + end))


def unix_owner_field(tag, accessed, modified):
    """Info-ZIP's old Unix field (0x5855) or PKWARE's (0x000D), local form:
    access and modification time, owner and group."""
    return struct.pack("<HHIIHH", tag, 12, accessed, modified, 501, 20)


def python_archive(path, entries, encoding, version=20):
    """An archive by Python's zipfile whose names are stored in `encoding`
    without flag bit 11, as DOS and Windows writers store OEM names and Unix
    and OS X writers their own bytes. entries: (name, data, extra, host),
    host being what "version made by" names (0 DOS, 3 Unix, 11 NTFS)."""
    class StoredName(zipfile.ZipInfo):
        def _encodeFilenameFlags(self):
            return self.filename.encode(encoding), self.flag_bits

    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data, extra, host in entries:
            info = StoredName(name, (2019, 1, 10, 12, 0, 0))
            info.create_system = host
            info.create_version = version
            info.compress_type = zipfile.ZIP_DEFLATED
            info.extra = extra
            z.writestr(info, data)
    with zipfile.ZipFile(path) as z:
        assert [(i.flag_bits & 0x800, i.create_system) for i in z.infolist()] == [(0, e[3]) for e in entries]


class UnicodeTest(sfx_files.SelfExtractorTest):
    def run_auto(self, archive, name, lang=None, version=None, carried=False):
        """Builds a self-extractor of archive (or, `carried`, puts the archive
        as it is into one that tolvar-build made, where tolvar-build would
        refuse it) and runs it in AUTO mode into a fresh scratch folder;
        returns (the texts of the boxes shown, the scratch folder)."""
        if carried:
            seed = self.work / "seed.zip"
            with zipfile.ZipFile(seed, "w") as z:
                z.writestr("seed.txt", b"seed")
            host = sfx_files.build(self.work / "seed.exe", seed)
            exe = sfx_files.with_archive(host, Path(archive).read_bytes(), self.work / (name + ".exe"))
        else:
            exe = sfx_files.build(self.work / (name + ".exe"), archive)
        if version:
            self.bench.set_windows_version(version, exe.name)
        scratch = self.work / ("scratch-" + name)
        shutil.rmtree(scratch, ignore_errors=True)
        scratch.mkdir()
        program = self.bench.launch(exe, ["/auto", self.bench.windows_path(scratch / "out")], lang=lang,
                                    env=ZONE)
        shown = []
        try:
            while program.running():
                boxes = [w for w in self.bench.list_windows(exe=program.name)
                         if w["visible"] == "1" and w["title"] == PRODUCT]
                if boxes:
                    box = program.wait_box(timeout=15)
                    shown.append(box.text)
                    program.press_box(IDOK, box=box)
                time.sleep(0.05)
            # 0 after a whole run, 3 after a refused name.
            self.assertEqual(program.wait(30), 3 if shown and shown[0].startswith("Unsafe file name") else 0)
        except BaseException:
            program.kill()
            raise
        return shown, scratch

    def reference(self, archive, name, tool):
        target = self.work / ("%s-%s" % (name, tool))
        shutil.rmtree(target, ignore_errors=True)
        env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")
        if tool == "unzip":
            subprocess.run(["unzip", "-q", "-o", str(archive), "-d", str(target)], check=True, env=env, timeout=60)
        else:
            subprocess.run(["7z", "x", "-bd", "-y", "-o" + str(target), str(archive)], check=True, env=env,
                           timeout=60, stdout=subprocess.DEVNULL)
        return files_only(tree(target))

    def seven_zip_run(self):
        source = self.work / "seven-source"
        make_source(source, UNICODE_FILES)
        archive = self.work / "seven.zip"
        subprocess.run(["7z", "a", "-tzip", "-bd", str(archive), "."], cwd=source, check=True,
                       stdout=subprocess.DEVNULL)
        with zipfile.ZipFile(archive) as z:
            self.assertTrue(all(i.flag_bits & 0x800 for i in z.infolist() if not i.filename.isascii()))
        shown, scratch = self.run_auto(archive, "seven")
        self.assertEqual(shown, [])
        return files_only(tree(scratch / "out")), archive

    def test_seven_zip_utf8_names_come_out_as_7z_and_unzip_extract_them(self):
        got, archive = self.seven_zip_run()
        contents = {k: v[0] for k, v in got.items()}
        self.assertEqual(contents, {k: v[0] for k, v in expected_files(UNICODE_FILES).items()})
        self.assertEqual(contents, {k: v[0] for k, v in self.reference(archive, "seven", "7z").items()})
        self.assertEqual(contents, {k: v[0] for k, v in self.reference(archive, "seven", "unzip").items()})

    def test_seven_zip_ntfs_times_come_out_as_7z_extracts_them(self):
        got, archive = self.seven_zip_run()
        self.assertEqual(got, expected_files(UNICODE_FILES))
        self.assertEqual(got, self.reference(archive, "seven", "7z"))

    def test_info_zip_extended_timestamps_are_set_in_utc(self):
        files = {"notes/readme.txt": b"read me\r\n" * 50, "b.bin": bytes(range(256)) * 8, "c.txt": b""}
        source = self.work / "zip-ut-source"
        make_source(source, files)
        # (Not named "info...": the folder is on the command line, where
        # "-info" anywhere asks for the information box.)
        archive = self.work / "zip-ut.zip"
        # Without -X, so that the extended timestamp is written.
        subprocess.run(["zip", "-q", "-r", str(archive), "."], cwd=source, check=True)
        shown, scratch = self.run_auto(archive, "zip-ut")
        self.assertEqual(shown, [])
        got = files_only(tree(scratch / "out"))
        self.assertEqual(got, expected_files(files))
        self.assertEqual(got, self.reference(archive, "zip-ut", "unzip"))
        self.assertEqual(got, self.reference(archive, "zip-ut", "7z"))

    def test_time_fields_win_over_the_dos_time_in_their_order(self):
        """NTFS over the extended timestamp over the DOS time (local time)."""
        ntfs_time, unix_time = BASE_TIME + 7, BASE_TIME + 86400 * 30 + 1
        entries = [
            (b"ntfs.txt", b"n", 0, ntfs_field(ticks(ntfs_time), ticks(ntfs_time + 60))),
            (b"both.txt", b"b", 0, unix_time_field(unix_time) + ntfs_field(ticks(ntfs_time))),
            (b"unix.txt", b"u", 0, unix_time_field(unix_time)),
            (b"dos.txt", b"d", 0, b""),
        ]
        archive = self.work / "times.zip"
        raw_name_archive(archive, entries)
        shown, scratch = self.run_auto(archive, "times")
        self.assertEqual(shown, [])
        out = scratch / "out"
        # 2019-01-10 12:00:00 local time; the system converts with the zone's
        # offset of today, not of that day.
        offset = datetime.datetime.now(datetime.timezone.utc).astimezone(
            __import__("zoneinfo").ZoneInfo(ZONE["TZ"])).utcoffset()
        dos_time = calendar.timegm((2019, 1, 10, 12, 0, 0)) - int(offset.total_seconds())
        self.assertEqual({p.name: int(p.stat().st_mtime) for p in out.iterdir()},
                         {"ntfs.txt": ntfs_time, "both.txt": ntfs_time, "unix.txt": unix_time,
                          "dos.txt": dos_time})
        self.assertEqual(int((out / "ntfs.txt").stat().st_atime), ntfs_time + 60)

    def test_unicode_path_field_names_the_entry_only_when_its_crc_matches(self):
        entries = [
            (b"stored-1.txt", b"one", 0, unicode_path_field(b"stored-1.txt", "Ünïcödé-1.txt")),
            (b"stored-2.txt", b"two", 0, unicode_path_field(b"renamed.txt", "Ünïcödé-2.txt")),
            (b"d/stored-3.txt", b"three", 0x800, unicode_path_field(b"d/stored-3.txt", "d/ß/三.txt")),
        ]
        archive = self.work / "upath.zip"
        raw_name_archive(archive, entries)
        shown, scratch = self.run_auto(archive, "upath")
        self.assertEqual(shown, [])
        got = {k: v[0] for k, v in files_only(tree(scratch / "out")).items()}
        # A UTF-8 name (flag bit 11) is taken as it is, as unzip does.
        self.assertEqual(got, {"Ünïcödé-1.txt": b"one", "stored-2.txt": b"two", "d/stored-3.txt": b"three"})
        self.assertEqual(got, {k: v[0] for k, v in self.reference(archive, "upath", "unzip").items()})

    def japanese_archive(self):
        """Names in code page 932 without flag bit 11: 表 is 95 5C, ソ 83 5C,
        能 94 5C; and one UTF-8 name with characters 932 cannot hold."""
        sjis = {name: data for name, data in UNICODE_FILES.items()
                if name in ("表.txt", "ソフト/能力.txt", "plain.txt")}
        entries = [(name.encode("cp932"), data, 0, b"") for name, data in sorted(sjis.items())]
        entries.append(("Grüße.txt".encode("utf-8"), b"utf-8 name", 0x800, b""))
        archive = self.work / "japanese.zip"
        raw_name_archive(archive, entries)
        self.assertIn(b"\x95\x5c.txt", archive.read_bytes())
        return archive, sjis

    def test_code_page_932_names_with_0x5c_trail_bytes(self):
        if not wb.Bench.locale_available(JAPANESE):
            self.skipTest("the ja_JP.UTF-8 locale is not installed")
        archive, sjis = self.japanese_archive()
        cases = {
            # The NT family: ANSI names become Unicode, UTF-8 names stay whole.
            "nt": (None, dict(sjis, **{"Grüße.txt": b"utf-8 name"})),
            # Windows 95: ANSI file functions; what 932 cannot hold becomes '_'.
            "win95": ("win95", dict(sjis, **{"Gr__e.txt": b"utf-8 name"})),
        }
        for family, (version, files) in cases.items():
            with self.subTest(family):
                shown, scratch = self.run_auto(archive, "japanese-" + family, lang=JAPANESE, version=version)
                self.assertEqual(shown, [])
                got = {k: v[0] for k, v in tree(scratch).items()}
                folders = {"out/": None, "out/ソフト/": None}
                self.assertEqual(got, dict(folders, **{"out/" + k: v for k, v in files.items()}))

    def test_hostile_unicode_names_stay_inside_the_folder(self):
        drive_c = self.bench.prefix / "drive_c"
        before = sorted(p.relative_to(drive_c).as_posix() for p in drive_c.rglob("*"))
        # Fullwidth solidus, reverse solidus and full stop are letters of a
        # name, never separators or dots.
        harmless = ["a\uFF0F..\uFF0Fb.txt", "\uFF0E\uFF0E\uFF3Cc.txt", "\uFF0E\uFF0E/d.txt"]
        for family, version in (("nt", None), ("win95", "win95")):
            with self.subTest(family=family):
                archive = self.work / "harmless.zip"
                raw_name_archive(archive, [(n.encode("utf-8"), b"x", 0x800, b"") for n in harmless])
                shown, scratch = self.run_auto(archive, "harmless-%s" % family, version=version)
                if family == "nt":
                    expected = {"out/", "out/" + harmless[0], "out/" + harmless[1], "out/\uFF0E\uFF0E/",
                                "out/\uFF0E\uFF0E/d.txt"}
                else:
                    # Code page 1252 holds none of them.
                    expected = {"out/", "out/a_.._b.txt", "out/___c.txt", "out/__/", "out/__/d.txt"}
                self.assertEqual(set(tree(scratch)), expected)
            # The directory is checked whole before anything is made, so an
            # archive with one device name among them makes nothing at all.
            # tolvar-build refuses such a name: the archive is carried in.
            for device in ("COM\u00b9.txt", "lpt\u00b3", "d/COM\u00b2 .log"):
                with self.subTest(family=family, device=device):
                    entries = [(n.encode("utf-8"), b"x", 0x800, b"") for n in harmless]
                    entries.append((device.encode("utf-8"), b"device", 0x800, b""))
                    archive = self.work / "hostile.zip"
                    raw_name_archive(archive, entries)
                    name = "hostile-%s-%d" % (family, len(device))
                    shown, scratch = self.run_auto(archive, name, version=version, carried=True)
                    self.assertEqual(shown, [UNSAFE % device])
                    self.assertEqual(set(tree(scratch)), set())
        after = sorted(p.relative_to(drive_c).as_posix() for p in drive_c.rglob("*"))
        self.assertEqual([p for p in after if p not in before and "AppData" not in p], [])

    # -- names and times as other writers store them --------------------------

    def test_info_zip_utf8_names_without_the_flag_come_out_as_7z_extracts_them(self):
        files = {"Übersicht.txt": b"German\n", "日本語/文書.txt": b"Japanese\n" * 30, "Ελληνικά.txt": b"Greek\n",
                 "plain.txt": b"ascii\n"}
        source = self.work / "zip-utf8-source"
        make_source(source, files)
        archive = self.work / "zip-utf8.zip"
        # Zip 3.0 sets flag bit 11 only where the locale en_US.UTF-8 is
        # installed, whatever the user's locale; elsewhere it stores the
        # UTF-8 names without it. An empty locale folder makes that so here.
        no_locales = self.work / "no-locales"
        no_locales.mkdir(exist_ok=True)
        subprocess.run(["zip", "-q", "-r", str(archive), "."], cwd=source, check=True,
                       env=dict(os.environ, LC_ALL="C.UTF-8", LOCPATH=str(no_locales)))
        # What makes the rule needed: no flag, no Unicode Path field, Unix.
        with zipfile.ZipFile(archive) as z:
            for info in z.infolist():
                self.assertEqual((info.flag_bits & 0x800, info.create_system), (0, 3))
                self.assertNotIn(b"up", info.extra)
        shown, scratch = self.run_auto(archive, "zip-utf8", lang=ENGLISH)
        self.assertEqual(shown, [])
        got = files_only(tree(scratch / "out"))
        self.assertEqual(got, expected_files(files))
        self.assertEqual(got, self.reference(archive, "zip-utf8", "7z"))
        self.assertEqual(got, self.reference(archive, "zip-utf8", "unzip"))

    def python_reference(self, archive, name, encoding):
        """Python's zipfile's extraction, names read in `encoding`: {name: bytes}."""
        target = self.work / ("%s-python" % name)
        shutil.rmtree(target, ignore_errors=True)
        with zipfile.ZipFile(archive, metadata_encoding=encoding) as z:
            z.extractall(target)
        return {k: v[0] for k, v in files_only(tree(target)).items()}

    def test_oem_names_come_out_in_the_oem_code_page_of_the_system(self):
        """Each archive under the locale whose OEM code page it was written
        in, from a DOS and a Windows (NTFS) host, against Python's zipfile;
        code page 437 also as Windows 95, where the name goes on to the ANSI
        code page (1252) and what that lacks becomes '_', never a look-alike."""
        cases = [
            ("cp437", ENGLISH, None, ["Ölfässer.txt", "Über/Größe ½.txt", "café.txt"]),
            ("cp866", RUSSIAN, None, ["Привет.txt", "Документы/Отчёт.txt"]),
            ("cp932", JAPANESE, None, ["日本語.txt", "ソフト/表.txt"]),
            ("cp437", ENGLISH, "win95", ["Ölfässer.txt", "╬ box.txt"]),
        ]
        for encoding, lang, version, names in cases:
            with self.subTest(encoding=encoding, version=version):
                if not wb.Bench.locale_available(lang):
                    self.skipTest("the %s locale is not installed" % lang)
                archive = self.work / ("oem-%s-%s.zip" % (encoding, version))
                python_archive(archive, [(n, n.encode("utf-8") * 3, b"", 11 if i % 2 else 0)
                                         for i, n in enumerate(names)], encoding)
                shown, scratch = self.run_auto(archive, "oem-%s-%s" % (encoding, version), lang=lang,
                                               version=version)
                self.assertEqual(shown, [])
                got = {k: v[0] for k, v in files_only(tree(scratch / "out")).items()}
                if version is None:
                    self.assertEqual(got, {n: n.encode("utf-8") * 3 for n in names})
                    self.assertEqual(got, self.python_reference(archive, "oem-" + encoding, encoding))
                else:
                    self.assertEqual(got, {"Ölfässer.txt": "Ölfässer.txt".encode("utf-8") * 3,
                                           "_ box.txt": "╬ box.txt".encode("utf-8") * 3})
                if encoding == "cp437" and version is None:
                    # Info-ZIP unzip writes the code page 437 names of a DOS
                    # host in ISO 8859-1 (and those of NTFS as stored).
                    target = self.work / "oem-cp437-unzip"
                    shutil.rmtree(target, ignore_errors=True)
                    subprocess.run(["unzip", "-q", str(archive), "-d", str(target)], check=True,
                                   env=dict(os.environ, LC_ALL="C.UTF-8"), timeout=60)
                    latin = {os.fsencode(p.relative_to(target)).decode("latin-1"): p.read_bytes()
                             for p in target.rglob("*") if p.is_file()}
                    dos = names[0::2]
                    self.assertEqual({n: got.get(n) for n in dos}, {n: latin.get(n) for n in dos})

    def test_mac_archive_utility_entries_come_out_as_7z_extracts_them(self):
        """As macOS's Archive Utility writes them: a Unix host (3) in
        "version made by", UTF-8 names in decomposed form without flag bit 11,
        and times only in the old Info-ZIP Unix field (0x5855), here also
        after 2038 and at the last second of 2106."""
        stamps = {"Übersicht.txt": BASE_TIME, "Ordner/Café.txt": BASE_TIME + 3601,
                  "2040.txt": calendar.timegm((2040, 6, 1, 10, 0, 1)), "2106.txt": 0xFFFFFFFF}
        entries = [(unicodedata.normalize("NFD", name), name.encode("utf-8") * 20,
                    unix_owner_field(0x5855, stamp, stamp), 3) for name, stamp in stamps.items()]
        archive = self.work / "mac.zip"
        python_archive(archive, entries, "utf-8", version=21)
        shown, scratch = self.run_auto(archive, "mac", lang=ENGLISH)
        self.assertEqual(shown, [])
        got = files_only(tree(scratch / "out"))
        self.assertEqual(got, {unicodedata.normalize("NFD", n): (n.encode("utf-8") * 20, stamp)
                               for n, stamp in stamps.items()})
        self.assertEqual(got, self.reference(archive, "mac", "7z"))

    def test_every_time_field_in_its_order_as_7z_reads_them(self):
        """NTFS, then the extended timestamp, then Info-ZIP's old Unix field,
        then PKWARE's Unix field: each entry holds its best field and those
        below it (each field's time different), in the order 7-Zip agrees with."""
        t = [BASE_TIME + 86400 * i + 1 for i in range(4)]
        ux, pk = unix_owner_field(0x5855, 7, t[2]), unix_owner_field(0x000D, 7, t[3])
        entries = [
            (b"ntfs.txt", b"n", 0, ntfs_field(ticks(t[0])) + unix_time_field(t[1]) + ux + pk),
            (b"extended.txt", b"e", 0, unix_time_field(t[1]) + ux + pk),
            (b"ux.txt", b"u", 0, ux + pk),
            (b"pkware.txt", b"p", 0, pk),
            (b"2106.txt", b"l", 0, struct.pack("<HHBI", 0x5455, 5, 1, 0xFFFFFFF0)),
        ]
        archive = self.work / "time-order.zip"
        raw_name_archive(archive, entries)
        shown, scratch = self.run_auto(archive, "time-order")
        self.assertEqual(shown, [])
        got = {k: v[1] for k, v in files_only(tree(scratch / "out")).items()}
        self.assertEqual(got, {"ntfs.txt": t[0], "extended.txt": t[1], "ux.txt": t[2], "pkware.txt": t[3],
                               "2106.txt": 0xFFFFFFF0})
        self.assertEqual(got, {k: v[1] for k, v in self.reference(archive, "time-order", "7z").items()})

    def test_info_zip_self_extractor_with_padding_is_taken_out_of_it(self):
        """Info-ZIP's own self-extractor, made as its manual says (unzipsfx in
        front, zip -A), padded after its end: the builder takes the archive
        out, and the result is what 7-Zip extracts from the input."""
        unzipsfx = Path("/usr/bin/unzipsfx")
        if not unzipsfx.exists():
            self.skipTest("unzipsfx is not installed")
        files = {"readme.txt": b"read me\r\n" * 40, "Übersicht/b.bin": bytes(range(256)) * 4}
        source = self.work / "unzipsfx-source"
        make_source(source, files)
        archive = self.work / "unzipsfx.zip"
        subprocess.run(["zip", "-q", "-r", str(archive), "."], cwd=source, check=True,
                       env=dict(os.environ, LC_ALL="C.UTF-8"))
        sfx = self.work / "unzipsfx-input"
        sfx.write_bytes(unzipsfx.read_bytes() + archive.read_bytes())
        subprocess.run(["zip", "-q", "-A", str(sfx)], check=True)
        with open(sfx, "ab") as f:
            f.write(b"\0" * 4000)
        shown, scratch = self.run_auto(sfx, "unzipsfx", lang=ENGLISH)
        self.assertEqual(shown, [])
        got = files_only(tree(scratch / "out"))
        self.assertEqual(got, expected_files(files))
        self.assertEqual(got, self.reference(sfx, "unzipsfx", "7z"))


if __name__ == "__main__":
    unittest.main()
