#!/usr/bin/env python3
"""Tests of the catalogue packer (tools/pack_catalog.py) and of the check of
a built stub's bytes (tools/check_stub.py).

The dialog templates are checked against the resource compiler of mingw-w64
(windres), an independent writer of DLGTEMPLATEs, when it is installed.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import check_stub  # noqa: E402
import pack_catalog  # noqa: E402
from pe_image import SFX_MARKER  # noqa: E402

CATALOG = os.path.join(ROOT, "runtime", "catalog")
MESSAGES = os.path.join(CATALOG, "messages.txt")
MAIN_DIALOG = os.path.join(CATALOG, "main_dialog.txt")
PASSWORD_DIALOG = os.path.join(CATALOG, "password_dialog.txt")
WINDRES = shutil.which("x86_64-w64-mingw32-windres") or shutil.which("windres")
RT_DIALOG = 5


def rc_string(text):
    escaped = text.replace("\\", "\\\\").replace('"', '""').replace("\n", "\\n")
    return f'"{escaped}"'


def rc_source(dialog, controls):
    """The same dialog written as a resource script, with the predefined
    classes as numbers so that windres writes them as atoms."""
    x, y, w, h = dialog["rect"]
    lines = [
        f"100 DIALOG {x}, {y}, {w}, {h}",
        f"STYLE 0x{dialog['style']:08X}",
        f"CAPTION {rc_string(dialog['title'])}" if dialog["title"] else "",
        f"FONT {dialog['points']}, {rc_string(dialog['font'])}",
        "BEGIN",
    ]
    for c in controls:
        atom = pack_catalog.CLASS_ATOMS.get(c["class"].lower())
        cls = f"0x{atom:X}" if atom else rc_string(c["class"])
        cx, cy, cw, ch = c["rect"]
        lines.append(f"  CONTROL {rc_string(c['text'])}, {c['id']}, {cls}, 0x{c['style']:08X}, {cx}, {cy}, {cw}, {ch}")
    lines.append("END")
    return "\n".join(lines) + "\n"


def dialog_resource(res):
    """The data of the first RT_DIALOG resource of a .res file."""
    offset = 0
    while offset < len(res):
        data_size, header_size = struct.unpack_from("<II", res, offset)
        kind = struct.unpack_from("<HH", res, offset + 8)
        if kind == (0xFFFF, RT_DIALOG):
            start = offset + header_size
            return res[start:start + data_size]
        offset += header_size + data_size
        offset += -offset % 4
    raise AssertionError("no dialog resource")


def compile_with_windres(source):
    with tempfile.TemporaryDirectory() as folder:
        rc = os.path.join(folder, "dialog.rc")
        res = os.path.join(folder, "dialog.res")
        with open(rc, "w") as f:
            f.write(source)
        subprocess.run([WINDRES, "-O", "res", rc, res], check=True)
        with open(res, "rb") as f:
            return dialog_resource(f.read())


@unittest.skipUnless(WINDRES, "windres (mingw-w64) is not installed")
class TemplatesAgreeWithWindres(unittest.TestCase):
    def check(self, path, controls_expected):
        dialog, controls = pack_catalog.read_dialog(path)
        self.assertEqual(len(controls), controls_expected)
        ours = pack_catalog.dialog_template(dialog, controls)
        theirs = compile_with_windres(rc_source(dialog, controls))
        # windres writes class names in upper case; the system matches them
        # without regard to case. The program's template keeps "meter".
        if "meter" in [c["class"] for c in controls]:
            self.assertIn("meter".encode("utf-16-le") + b"\0\0", ours)
            ours = ours.replace("meter".encode("utf-16-le"), "METER".encode("utf-16-le"))
        self.assertEqual(ours.hex(), theirs.hex())

    def test_main_dialog(self):
        self.check(MAIN_DIALOG, 14)

    def test_password_dialog(self):
        self.check(PASSWORD_DIALOG, 4)


class ResourceBlock(unittest.TestCase):
    def test_block_layout_and_streams(self):
        source = pack_catalog.build(MESSAGES, MAIN_DIALOG, PASSWORD_DIALOG)
        texts = pack_catalog.read_texts(MESSAGES)
        main = pack_catalog.dialog_template(*pack_catalog.read_dialog(MAIN_DIALOG))
        offsets, block = pack_catalog.resource_block(texts, main)
        self.assertEqual(len(offsets), 53)
        self.assertEqual(offsets[0], 0)
        self.assertEqual(offsets[52], sum(len(t) + 1 for t in texts))
        for i in range(52):
            self.assertEqual(block[offsets[i]:block.index(b"\0", offsets[i])], texts[i])
        self.assertEqual(block[offsets[52]:offsets[52] + 4], struct.pack("<I", 0x90C800C4))
        self.assertEqual(block[-8:], bytes(8))
        self.assertEqual(len(main), 642)
        self.assertIn(f"RESOURCE_INFLATED_SIZE = {len(block)};", source)

    def test_streams_hold_no_zip_signature_and_inflate_back(self):
        block = b"PK\x03\x04PK\x01\x02PK\x05\x06" * 50 + bytes(range(256))
        packed = pack_catalog.pack_without_signatures(block, "test block")
        self.assertFalse(pack_catalog.holds_signature(packed))
        self.assertEqual(zlib.decompress(packed, -15), block)

    def test_a_signature_in_the_first_setting_makes_the_packer_try_the_next(self):
        block = b"PK\x05\x06" * 4
        stored = (0, 9, zlib.Z_DEFAULT_STRATEGY)  # level 0 copies the bytes as they are
        self.assertTrue(pack_catalog.holds_signature(pack_catalog.raw_deflate(block, *stored)))
        packed = pack_catalog.pack_without_signatures(block, "test", [stored, (9, 9, zlib.Z_DEFAULT_STRATEGY)])
        self.assertFalse(pack_catalog.holds_signature(packed))
        self.assertEqual(zlib.decompress(packed, -15), block)
        with self.assertRaises(pack_catalog.PackError):
            pack_catalog.pack_without_signatures(block, "test", [stored])

    def test_limits_and_malformed_files_stop_the_build(self):
        with tempfile.TemporaryDirectory() as folder:
            def write(name, text):
                path = os.path.join(folder, name)
                with open(path, "w") as f:
                    f.write(text)
                return path

            long_texts = write("long.txt", "".join(f'{i} "{"x" * 120}"\n' for i in range(52)))
            with self.assertRaisesRegex(pack_catalog.PackError, "more than 5617"):
                pack_catalog.build(long_texts, MAIN_DIALOG, PASSWORD_DIALOG)
            missing = write("missing.txt", "".join(f'{i} ""\n' for i in range(51)))
            with self.assertRaisesRegex(pack_catalog.PackError, r"texts missing: \[51\]"):
                pack_catalog.read_texts(missing)
            twice = write("twice.txt", '0 ""\n0 ""\n')
            with self.assertRaises(pack_catalog.PackError):
                pack_catalog.read_texts(twice)
            long_title = write("title.txt", f'dialog 0x90C800C4 0,0,10,10 "{"t" * 300}" 8 "MS Sans Serif"\n')
            with self.assertRaisesRegex(pack_catalog.PackError, "more than 600"):
                pack_catalog.build(MESSAGES, MAIN_DIALOG, long_title)
            no_font = write("nofont.txt", 'dialog 0x90C80084 0,0,10,10 "" 8 "MS Sans Serif"\n')
            with self.assertRaisesRegex(pack_catalog.PackError, "DS_SETFONT"):
                pack_catalog.dialog_template(*pack_catalog.read_dialog(no_font))
            bad_control = write("control.txt", 'dialog 0x90C800C4 0,0,10,10 "" 8 "MS Sans Serif"\n1 button 6,6,5,5\n')
            with self.assertRaisesRegex(pack_catalog.PackError, "control.txt:2"):
                pack_catalog.read_dialog(bad_control)


class StubBytes(unittest.TestCase):
    def test_one_marker_and_no_signature_pass(self):
        self.assertEqual(check_stub.problems(b"MZ" + SFX_MARKER + b"\0K\x03\x04"), [])

    def test_each_problem_is_named(self):
        cases = [
            (b"MZ", "0 times"),
            (SFX_MARKER * 2, "2 times"),
            (SFX_MARKER + b"xxPK\x05\x06", "at offset 10"),
            (SFX_MARKER + b"PK00", "b'PK00'"),
        ]
        for data, problem in cases:
            found = check_stub.problems(data)
            self.assertEqual(len(found), 1, data)
            self.assertIn(problem, found[0])


if __name__ == "__main__":
    unittest.main()
