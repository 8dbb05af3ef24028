#!/usr/bin/env python3
"""Shows that check_stub.py notices each fault it is there to catch: a stub as
built passes, and each table row damages one property of a copy and expects
exactly the named check to fail.

    test_check_stub.py STUB.exe     (an i686 stub as built)
"""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_stub  # noqa: E402
from pe_image import SFX_COMPLETE_OFFSET, SFX_MARKER, PeError, PeImage, PE32_MAGIC  # noqa: E402

STUB = None


def set_subsystem(data: bytearray):
    image = PeImage(bytes(data))
    struct.pack_into("<H", data, image.optional_offset + 68, 3)  # console


def foreign_import(data: bytearray):
    at = data.find(b"GDI32.dll")
    data[at:at + 9] = b"MSVCR.dll"


def second_marker(data: bytearray):
    data.extend(SFX_MARKER)


def zip_signature(signature):
    return lambda data: data.extend(signature)


def wrong_entry(data: bytearray):
    image = PeImage(bytes(data))
    struct.pack_into("<I", data, image.optional_offset + 16, image.entry_point + 16)


def completed(data: bytearray):
    at = data.find(SFX_MARKER)
    struct.pack_into("<H", data, at + SFX_COMPLETE_OFFSET, 0xFFFF)


# The i686 stub's budget (scripts/test.d/10-windows-builds.sh).
STUB_SIZE_LIMIT = 32768


def grow(data: bytearray):
    data.extend(bytes(40000))


def replace(old: bytes, new: bytes):
    def damage(data: bytearray):
        at = data.find(old)
        data[at:at + len(old)] = new
    return damage


def header_field(offset_of, fmt, change):
    """Changes a header field whose offset offset_of(image) names."""
    def damage(data: bytearray):
        at = offset_of(PeImage(bytes(data)))
        struct.pack_into(fmt, data, at, change(struct.unpack_from(fmt, data, at)[0]))
    return damage


def first_relocation_block(image):
    return image.file_offset(image.directory(5)[0]) + 4


DAMAGE_PE = [
    ("execution level not asInvoker", replace(b'"asInvoker"', b'"asInvokeR"'), "execution level"),
    ("DPI awareness of version 1", replace(b"PerMonitorV2", b"PerMonitorV1"), "DPI awareness"),
    ("no dynamic base", header_field(lambda i: i.optional_offset + 70, "<H", lambda v: v & ~0x40),
     "DllCharacteristics"),
    ("relocations marked stripped", header_field(lambda i: i.pe_offset + 22, "<H", lambda v: v | 1),
     "relocations were stripped"),
    ("a relocation block of a bad size", header_field(first_relocation_block, "<I", lambda v: 6),
     "bad size"),
    ("writable code", header_field(lambda i: i.section_table + 36, "<I", lambda v: v | 0x80000000),
     "writable and executable: .text"),
    ("a link time stamp", header_field(lambda i: i.pe_offset + 8, "<I", lambda v: 1797175293),
     "link time stamp"),
]


DAMAGE = [
    # (name, damage, words of the failing check)
    ("console subsystem", set_subsystem, "subsystem"),
    ("a library outside the allowed four", foreign_import, "not allowed: MSVCR.dll"),
    ("the marker twice", second_marker, "marker found 2"),
    ("entry point not the recorded one", wrong_entry, "recorded entry point"),
    ("completeness word set", completed, "completeness word 65535"),
    ("over the size limit", grow, "size"),
    ("whole local header signature", zip_signature(b"PK\x03\x04"), "local header signature"),
    ("whole central header signature", zip_signature(b"PK\x01\x02"), "central header signature"),
    ("whole end record signature", zip_signature(b"PK\x05\x06"), "end record signature"),
    ("whole data descriptor signature", zip_signature(b"PK\x07\x08"), "data descriptor signature"),
    ("whole span marker signature", zip_signature(b"PK00"), "span marker signature"),
    ("whole Zip64 locator signature", zip_signature(b"PK\x06\x07"), "Zip64 locator signature"),
] + DAMAGE_PE


class CheckStubTest(unittest.TestCase):
    def setUp(self):
        with open(STUB, "rb") as f:
            self.data = f.read()

    def failures(self, data, limit=None):
        # The damages are measured against a limit just above the stub as
        # built: those that add a few bytes stay under it whatever the stub's
        # size (within its budget), growing passes it.
        limit = limit or max(STUB_SIZE_LIMIT, len(self.data) + 512)
        return [text for passed, text in check_stub.check(bytes(data), PE32_MAGIC, limit) if not passed]

    def test_stub_as_built_passes(self):
        self.assertEqual(self.failures(self.data, STUB_SIZE_LIMIT), [])

    def test_each_damage_fails_its_own_check(self):
        for name, damage, words in DAMAGE:
            with self.subTest(name):
                data = bytearray(self.data)
                damage(data)
                failures = self.failures(data)
                self.assertEqual(len(failures), 1, failures)
                self.assertIn(words, failures[0])

    def test_wrong_format_fails(self):
        failures = [t for p, t in check_stub.check(self.data, 0x20B, None) if not p]
        self.assertEqual(len(failures), 1)
        self.assertIn("magic", failures[0])

    def test_not_an_executable_is_refused(self):
        for data in (b"", b"MZ" + bytes(62), self.data[:200]):
            with self.assertRaises(PeError):
                check_stub.check(data, PE32_MAGIC, None)


if __name__ == "__main__":
    STUB = sys.argv.pop(1)
    unittest.main(verbosity=1)
