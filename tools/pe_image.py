"""Reading the executable headers of a PE file and finding the stub's
configuration block: shared by the post-build step that records the entry
point and by the static checks of the built stub."""

import struct

from sfx_format import SFX_MARKER

# The configuration block: the offsets of the fields that the build and the
# checks read or write (its marker comes from the stub/builder contract).
SFX_CONFIG_SIZE = 58
SFX_COMPLETE_OFFSET = 42
SFX_ENTRY_POINT_OFFSET = 54

PE32_MAGIC = 0x10B
PE32_PLUS_MAGIC = 0x20B
SUBSYSTEM_WINDOWS_GUI = 2

# The ZIP signatures that the stub must not hold whole (it completes them in
# memory): local header, central header, end record, data descriptor, span
# marker, Zip64 locator.
ZIP_SIGNATURES = {
    "local header": b"PK\x03\x04",
    "central header": b"PK\x01\x02",
    "end record": b"PK\x05\x06",
    "data descriptor": b"PK\x07\x08",
    "span marker": b"PK00",
    "Zip64 locator": b"PK\x06\x07",
}


class PeError(Exception):
    pass


class PeImage:
    """The fields of a PE image that the stub's build and checks need."""

    def __init__(self, data: bytes):
        self.data = data
        if len(data) < 64 or data[:2] != b"MZ":
            raise PeError("no DOS header (MZ)")
        self.pe_offset = struct.unpack_from("<I", data, 60)[0]
        if self.pe_offset + 24 > len(data) or data[self.pe_offset:self.pe_offset + 4] != b"PE\0\0":
            raise PeError("no PE signature at the offset the DOS header names")
        (self.machine, self.section_count, _, _, _, self.optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, self.pe_offset + 4)
        self.optional_offset = self.pe_offset + 24
        if self.optional_offset + self.optional_size > len(data) or self.optional_size < 96:
            raise PeError("optional header cut short")
        self.magic = struct.unpack_from("<H", data, self.optional_offset)[0]
        if self.magic not in (PE32_MAGIC, PE32_PLUS_MAGIC):
            raise PeError(f"unknown optional header magic 0x{self.magic:X}")
        self.entry_point = struct.unpack_from("<I", data, self.optional_offset + 16)[0]
        self.subsystem = struct.unpack_from("<H", data, self.optional_offset + 68)[0]
        # The data directories follow the fixed part, whose size depends on the format.
        directories = self.optional_offset + (96 if self.magic == PE32_MAGIC else 112)
        self.directory_count = struct.unpack_from("<I", data, directories - 4)[0]
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i)
                            for i in range(min(self.directory_count, 16))]
        self.sections = []
        table = self.optional_offset + self.optional_size
        for i in range(self.section_count):
            name, vsize, vaddr, rsize, roffset = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode("latin-1"), vaddr, vsize, roffset, rsize))

    def file_offset(self, rva: int) -> int:
        for _, vaddr, vsize, roffset, rsize in self.sections:
            if vaddr <= rva < vaddr + max(vsize, rsize):
                return roffset + rva - vaddr
        raise PeError(f"address 0x{rva:X} lies in no section")

    def imported_dlls(self) -> list:
        """Names of the DLLs in the import directory, as stored."""
        if len(self.directories) < 2 or self.directories[1][0] == 0:
            return []
        offset = self.file_offset(self.directories[1][0])
        names = []
        while True:
            descriptor = struct.unpack_from("<IIIII", self.data, offset)
            if descriptor == (0, 0, 0, 0, 0):
                return names
            start = self.file_offset(descriptor[3])
            names.append(self.data[start:self.data.index(b"\0", start)].decode("latin-1"))
            offset += 20


def marker_offsets(data: bytes) -> list:
    found, start = [], 0
    while (at := data.find(SFX_MARKER, start)) >= 0:
        found.append(at)
        start = at + 1
    return found
