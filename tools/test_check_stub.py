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


def grow(data: bytearray):
    data.extend(bytes(40000))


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
]


class CheckStubTest(unittest.TestCase):
    def setUp(self):
        with open(STUB, "rb") as f:
            self.data = f.read()

    def failures(self, data):
        # A limit just above the stub as built: the damages that add a few
        # bytes stay under it whatever the stub's size, growing passes it.
        return [text for passed, text in check_stub.check(bytes(data), PE32_MAGIC, len(self.data) + 512)
                if not passed]

    def test_stub_as_built_passes(self):
        self.assertEqual(self.failures(self.data), [])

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
