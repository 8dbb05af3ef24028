#!/usr/bin/env python3
"""Shows that finish_stub.py completes the 32-bit stub's layout exactly and
refuses a link it cannot complete: finishing the finished stub again changes
no byte, a link map without the layout's symbols is refused, and so is a
.data section that holds anything but zeros after its relocation table
(the bytes the step cuts away).

    test_finish_stub.py STUB.exe STUB.map     (an i686 stub as built)
"""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import finish_stub  # noqa: E402
from pe_image import PeError, PeImage  # noqa: E402

STUB = MAP = None


class FinishStubTest(unittest.TestCase):
    def setUp(self):
        with open(STUB, "rb") as f:
            self.data = f.read()
        with open(MAP, encoding="utf-8", errors="replace") as f:
            self.symbols = finish_stub.map_symbols(f.read())

    def test_finishing_twice_changes_nothing(self):
        again = finish_stub.finish_layout(bytearray(self.data), self.symbols)
        self.assertEqual(bytes(again), self.data)

    def test_a_map_without_the_layout_symbols_is_refused(self):
        with self.assertRaisesRegex(PeError, "__tolvar_reloc_start__"):
            finish_stub.map_symbols("0x00401000                __tolvar_rsrc_start__ = .\n")

    # The last section as the linker may leave it: (what, file alignments of
    # bytes appended, alignments its raw size grows by, last byte not zero).
    GROWN_LAST_SECTION = [
        ("data after the relocation table is refused", 1, 1, True),
        ("zeros after the relocation table are cut", 4, 4, False),
        ("zeros the linker left out of the file are cut too", 0, 4, False),
    ]

    def test_a_last_section_grown_past_its_relocation_table(self):
        for what, appended, grown, dirty in self.GROWN_LAST_SECTION:
            with self.subTest(what):
                data = bytearray(self.data)
                image = PeImage(bytes(data))
                last = len(image.sections) - 1
                data += bytes(appended * image.file_alignment)
                if dirty:
                    data[-1] = 1
                struct.pack_into("<I", data, image.section_table + 40 * last + 16,
                                 image.sections[last].rsize + grown * image.file_alignment)
                if dirty:
                    with self.assertRaisesRegex(PeError, "holds data after its relocation table"):
                        finish_stub.finish_layout(data, self.symbols)
                else:
                    self.assertEqual(bytes(finish_stub.finish_layout(data, self.symbols)), self.data)

if __name__ == "__main__":
    STUB, MAP = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=1)
