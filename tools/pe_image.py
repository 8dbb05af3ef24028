"""Reading the executable headers of a PE file and finding the stub's
configuration block: shared by the post-build step that finishes the stub,
the static checks of the built stub and the tests that read a
self-extractor's resources back. Also the few header edits the post-build
step makes."""

import struct

from sfx_format import SFX_MARKER, ZIP_SIGNATURE_BYTES

# The configuration block: the offsets of the fields that the build and the
# checks read or write (its marker comes from the stub/builder contract).
SFX_CONFIG_SIZE = 58
SFX_COMPLETE_OFFSET = 42
SFX_ENTRY_POINT_OFFSET = 54

PE32_MAGIC = 0x10B
PE32_PLUS_MAGIC = 0x20B
SUBSYSTEM_WINDOWS_GUI = 2

# File header characteristics.
FILE_RELOCS_STRIPPED = 0x0001
# Optional header DllCharacteristics.
DLL_HIGH_ENTROPY_VA = 0x0020
DLL_DYNAMIC_BASE = 0x0040
DLL_NX_COMPAT = 0x0100
# Section characteristics.
SCN_CODE = 0x00000020
SCN_INITIALIZED_DATA = 0x00000040
SCN_UNINITIALIZED_DATA = 0x00000080
SCN_DISCARDABLE = 0x02000000
SCN_EXECUTE = 0x20000000
SCN_READ = 0x40000000
SCN_WRITE = 0x80000000
# Data directories.
DIRECTORY_IMPORT = 1
DIRECTORY_RESOURCE = 2
DIRECTORY_SECURITY = 4
DIRECTORY_RELOCATION = 5
# Resource types.
RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24
# Base relocation types.
REL_BASED_ABSOLUTE = 0
REL_BASED_HIGHLOW = 3
REL_BASED_DIR64 = 10

# The ZIP signatures that the stub must not hold whole (it completes those it
# reads in memory), by the names the checks report.
ZIP_SIGNATURES = {
    "local header": ZIP_SIGNATURE_BYTES["ZIP_SIG_LOCAL"],
    "central header": ZIP_SIGNATURE_BYTES["ZIP_SIG_CENTRAL"],
    "end record": ZIP_SIGNATURE_BYTES["ZIP_SIG_END"],
    "data descriptor": ZIP_SIGNATURE_BYTES["ZIP_SIG_DESCRIPTOR"],
    "span marker": ZIP_SIGNATURE_BYTES["ZIP_SIG_SPAN_MARKER"],
    "Zip64 end record": ZIP_SIGNATURE_BYTES["ZIP_SIG_ZIP64_END"],
    "Zip64 locator": ZIP_SIGNATURE_BYTES["ZIP_SIG_ZIP64_LOCATOR"],
}
assert set(ZIP_SIGNATURES.values()) == set(ZIP_SIGNATURE_BYTES.values()), "a name for every signature"


class PeError(Exception):
    pass


class Section:
    def __init__(self, name, vaddr, vsize, roffset, rsize, characteristics):
        self.name, self.vaddr, self.vsize = name, vaddr, vsize
        self.roffset, self.rsize, self.characteristics = roffset, rsize, characteristics


class PeImage:
    """The fields of a PE image that the stub's build and checks need."""

    def __init__(self, data: bytes):
        self.data = data
        if len(data) < 64 or data[:2] != b"MZ":
            raise PeError("no DOS header (MZ)")
        self.pe_offset = struct.unpack_from("<I", data, 60)[0]
        if self.pe_offset + 24 > len(data) or data[self.pe_offset:self.pe_offset + 4] != b"PE\0\0":
            raise PeError("no PE signature at the offset the DOS header names")
        (self.machine, self.section_count, self.timestamp, _, _, self.optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, self.pe_offset + 4)
        self.optional_offset = self.pe_offset + 24
        if self.optional_offset + self.optional_size > len(data) or self.optional_size < 96:
            raise PeError("optional header cut short")
        o = self.optional_offset
        self.magic = struct.unpack_from("<H", data, o)[0]
        if self.magic not in (PE32_MAGIC, PE32_PLUS_MAGIC):
            raise PeError(f"unknown optional header magic 0x{self.magic:X}")
        self.entry_point = struct.unpack_from("<I", data, o + 16)[0]
        if self.magic == PE32_MAGIC:
            self.image_base = struct.unpack_from("<I", data, o + 28)[0]
        else:
            self.image_base = struct.unpack_from("<Q", data, o + 24)[0]
        self.section_alignment, self.file_alignment = struct.unpack_from("<II", data, o + 32)
        self.size_of_image, self.size_of_headers, self.checksum = struct.unpack_from("<III", data, o + 56)
        self.subsystem, self.dll_characteristics = struct.unpack_from("<HH", data, o + 68)
        # The data directories follow the fixed part, whose size depends on the format.
        self.directory_offset = o + (96 if self.magic == PE32_MAGIC else 112)
        self.directory_count = struct.unpack_from("<I", data, self.directory_offset - 4)[0]
        self.directories = [struct.unpack_from("<II", data, self.directory_offset + 8 * i)
                            for i in range(min(self.directory_count, 16))]
        self.sections = []
        self.section_table = o + self.optional_size
        for i in range(self.section_count):
            name, vsize, vaddr, rsize, roffset = struct.unpack_from("<8sIIII", data, self.section_table + 40 * i)
            characteristics = struct.unpack_from("<I", data, self.section_table + 40 * i + 36)[0]
            self.sections.append(Section(name.rstrip(b"\0").decode("latin-1"), vaddr, vsize, roffset, rsize,
                                         characteristics))

    def directory(self, index: int):
        """(rva, size) of a data directory; (0, 0) when absent."""
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def section_of(self, rva: int):
        for s in self.sections:
            if s.vaddr <= rva < s.vaddr + max(s.vsize, s.rsize):
                return s
        return None

    def file_offset(self, rva: int) -> int:
        s = self.section_of(rva)
        if s is None or rva - s.vaddr >= s.rsize:
            raise PeError(f"address 0x{rva:X} lies in no section's file data")
        return s.roffset + rva - s.vaddr

    def read(self, rva: int, length: int) -> bytes:
        start = self.file_offset(rva)
        if length and self.file_offset(rva + length - 1) != start + length - 1:
            raise PeError(f"0x{length:X} bytes at 0x{rva:X} cross the end of a section's file data")
        return self.data[start:start + length]

    def imported_dlls(self) -> list:
        """Names of the DLLs in the import directory, as stored."""
        rva = self.directory(DIRECTORY_IMPORT)[0]
        if rva == 0:
            return []
        offset = self.file_offset(rva)
        names = []
        while True:
            descriptor = struct.unpack_from("<IIIII", self.data, offset)
            if descriptor == (0, 0, 0, 0, 0):
                return names
            start = self.file_offset(descriptor[3])
            names.append(self.data[start:self.data.index(b"\0", start)].decode("latin-1"))
            offset += 20

    def relocations(self) -> list:
        """(type, rva) of every base relocation, padding entries left out;
        PeError for a table that is not well-formed."""
        rva, size = self.directory(DIRECTORY_RELOCATION)
        if rva == 0:
            return []
        table = self.read(rva, size)
        found, at = [], 0
        while at < size:
            if at + 8 > size:
                raise PeError("relocation table ends inside a block header")
            page, block = struct.unpack_from("<II", table, at)
            if block < 8 or block % 4 or at + block > size:
                raise PeError(f"relocation block at 0x{rva + at:X} has a bad size {block}")
            for i in range((block - 8) // 2):
                entry = struct.unpack_from("<H", table, at + 8 + 2 * i)[0]
                if entry >> 12 != REL_BASED_ABSOLUTE:
                    found.append((entry >> 12, page + (entry & 0xFFF)))
            at += block
        return found

    def resources(self) -> dict:
        """{(type, name, language): data} of the resource tree; names are
        numbers or strings."""
        rva, size = self.directory(DIRECTORY_RESOURCE)
        if rva == 0:
            return {}
        found = {}

        def entries(table_rva):
            header = self.read(table_rva, 16)
            named, numbered = struct.unpack_from("<HH", header, 12)
            for i in range(named + numbered):
                key, target = struct.unpack_from("<II", self.read(table_rva + 16 + 8 * i, 8))
                if key & 0x80000000:
                    at = rva + (key & 0x7FFFFFFF)
                    length = struct.unpack_from("<H", self.read(at, 2))[0]
                    key = self.read(at + 2, 2 * length).decode("utf-16-le")
                yield key, target

        for type_id, type_target in entries(rva):
            for name, name_target in entries(rva + (type_target & 0x7FFFFFFF)):
                for language, leaf in entries(rva + (name_target & 0x7FFFFFFF)):
                    if leaf & 0x80000000:
                        raise PeError("resource tree deeper than three levels")
                    data_rva, data_size = struct.unpack_from("<II", self.read(rva + leaf, 8))
                    found[(type_id, name, language)] = self.read(data_rva, data_size)
        return found

    # Edits, made in a bytearray copy of the same file.
    def set_directory(self, data: bytearray, index: int, rva: int, size: int):
        struct.pack_into("<II", data, self.directory_offset + 8 * index, rva, size)

    def set_section_raw_size(self, data: bytearray, index: int, size: int):
        struct.pack_into("<I", data, self.section_table + 40 * index + 16, size)

    def set_section_characteristics(self, data: bytearray, index: int, characteristics: int):
        struct.pack_into("<I", data, self.section_table + 40 * index + 36, characteristics)

    def set_initialized_size(self, data: bytearray, size: int):
        struct.pack_into("<I", data, self.optional_offset + 8, size)


def marker_offsets(data: bytes) -> list:
    found, start = [], 0
    while (at := data.find(SFX_MARKER, start)) >= 0:
        found.append(at)
        start = at + 1
    return found
