"""Self-extractor files for the Wine tests: the stub of the run's build folder
(x86_64 or i686) as built, files
made from it by tolvar-build (the host tool), and copies with one field of the
configuration block changed or one byte damaged.

A changed configuration field is re-signed the way the builder signs a file:
the stub CRC over [start, SfxConfig.archiveOffset) with the stored CRC field
taken as zero, where start is the section table's offset ((u32 at file
offset 60) + 248) with SFX_FLAG_CRC_SKIP_HEADERS, or 0, the PE checksum and
the certificate table's directory entry then taken as zero too (signing the
file rewrites them). So a test can reach the checks that come after the CRC
(end record, entry point)."""

import io
import os
import shutil
import struct
import subprocess
import sys
import unittest
import zipfile
import zlib
from pathlib import Path

import winebench

sys.path.insert(0, str(winebench.REPO / "tools"))
from pe_image import SFX_CONFIG_SIZE  # noqa: E402
from sfx_format import SFX_MARKER  # noqa: E402

HOST_BUILD = Path(os.environ.get("TOLVAR_HOST_BUILD", winebench.REPO / "build" / "host"))

SFX_FLAG_CRC_SKIP_HEADERS = 0x800
PE_OFFSET_FIELD = 60
CRC_SKIP_START = 248

# Offsets of SfxConfig fields within the block: (offset, struct format).
CONFIG_FIELDS = {
    "stubCrc": (8, "<I"),
    "archiveOffset": (12, "<I"),
    "headerTextOffset": (16, "<I"),
    "endRecordOffset": (20, "<I"),
    "totalBytes": (24, "<I"),
    "flags": (28, "<I"),
    "complete": (42, "<H"),
    "entryPoint": (54, "<I"),
}


def stub_path(build_dir=None):
    """The stub of `build_dir`, by default of the run's own build folder."""
    return Path(build_dir or winebench.run_build_dir()) / "platform" / "win32" / "tolvar-stub.exe"


def builder_path():
    return HOST_BUILD / "tools" / "builder" / "tolvar-build"


def build(out, source, *options):
    """Runs tolvar-build on the run's stub; returns the output path."""
    subprocess.run([str(builder_path()), "--stub", str(stub_path()), "--out", str(out)]
                   + [str(o) for o in options] + [str(source)],
                   check=True, capture_output=True, timeout=winebench.scaled(60))
    return Path(out)


def config_offset(data):
    at = data.find(SFX_MARKER)
    if at < 0 or data.find(SFX_MARKER, at + 1) >= 0:
        raise ValueError("the file must hold the configuration marker exactly once")
    return at


def read_config(data, field):
    offset, fmt = CONFIG_FIELDS[field]
    return struct.unpack_from(fmt, data, config_offset(data) + offset)[0]


def stub_crc(data):
    """The stub CRC as the builder computes it and the stub checks it."""
    block = bytearray(data)
    at = config_offset(block)
    struct.pack_into("<I", block, at + CONFIG_FIELDS["stubCrc"][0], 0)
    start = 0
    if read_config(block, "flags") & SFX_FLAG_CRC_SKIP_HEADERS:
        start = struct.unpack_from("<I", block, PE_OFFSET_FIELD)[0] + CRC_SKIP_START
    else:
        pe = PeLayout(block)
        struct.pack_into("<I", block, pe.checksum_offset, 0)
        struct.pack_into("<II", block, pe.certificate_entry_offset, 0, 0)
    return zlib.crc32(bytes(block[start:read_config(block, "archiveOffset")])) & 0xFFFFFFFF


def with_config(source, target, resign=True, **fields):
    """A copy of `source` with configuration fields changed and, when the file
    carries a stub CRC and `resign` is true, the CRC made to match again."""
    data = bytearray(Path(source).read_bytes())
    at = config_offset(data)
    for field, value in fields.items():
        offset, fmt = CONFIG_FIELDS[field]
        struct.pack_into(fmt, data, at + offset, value)
    if resign and read_config(data, "stubCrc"):
        struct.pack_into("<I", data, at + CONFIG_FIELDS["stubCrc"][0], stub_crc(data))
    Path(target).write_bytes(bytes(data))
    return Path(target)


def with_bad_crc(archive, name):
    """The archive with the CRC-32 of `name` changed alike in its local and
    its central header: the directory and the entry agree, the data does not."""
    data = bytearray(archive)
    encoded = name.encode("utf-8")
    for signature, crc_at in ((b"PK\x03\x04", 14), (b"PK\x01\x02", 16)):
        at = data.index(signature)
        while data[at + (30 if crc_at == 14 else 46):][:len(encoded)] != encoded:
            at = data.index(signature, at + 4)
        struct.pack_into("<I", data, at + crc_at, struct.unpack_from("<I", data, at + crc_at)[0] ^ 0x5A5A5A5A)
    return bytes(data)


def with_byte_changed(source, target, offset):
    """A copy of `source` with the byte at `offset` inverted."""
    data = bytearray(Path(source).read_bytes())
    data[offset] ^= 0xFF
    Path(target).write_bytes(bytes(data))
    return Path(target)


class PeLayout:
    """The few places of a PE file the damage tests aim at."""

    def __init__(self, data):
        self.data = bytes(data)
        self.pe_offset = struct.unpack_from("<I", data, PE_OFFSET_FIELD)[0]
        self.optional_offset = self.pe_offset + 24
        optional_size = struct.unpack_from("<H", data, self.pe_offset + 20)[0]
        self.checksum_offset = self.optional_offset + 64
        self.pe32_plus = struct.unpack_from("<H", data, self.optional_offset)[0] == 0x20B
        # Data directory 4, the certificate table, which signing fills in.
        self.certificate_entry_offset = self.optional_offset + (112 if self.pe32_plus else 96) + 4 * 8
        self.entry_point = struct.unpack_from("<I", data, self.optional_offset + 16)[0]
        self.section_table = self.optional_offset + optional_size
        count = struct.unpack_from("<H", data, self.pe_offset + 6)[0]
        self.sections = {}
        for i in range(count):
            name, vsize, vaddr, rsize, roffset = struct.unpack_from("<8sIIII", data, self.section_table + 40 * i)
            self.sections[name.rstrip(b"\0").decode("latin-1")] = (vaddr, vsize, roffset, rsize)

    def code_padding(self):
        """A byte of the code section covered by the stub CRC that is never
        executed or read: the raw data beyond the last instruction or, when the
        section fills its raw size exactly, the last byte of the destructor
        list ({-1, 0}) that the linker puts at the end of the code and that a
        program without the C runtime never walks, or (the i686 layout, which
        ends the section with the configuration block) the last byte of the
        padding that aligns the block's section after its 58 bytes."""
        _, vsize, roffset, rsize = self.sections[".text"]
        if rsize > vsize:
            return roffset + rsize - 1
        word = 8 if self.pe32_plus else 4
        end = roffset + vsize
        if self.data[end - 2 * word:end] == b"\xff" * word + b"\0" * word:
            return end - 1
        block_end = config_offset(self.data) + SFX_CONFIG_SIZE
        if roffset < block_end < end and not any(self.data[block_end:end]):
            return end - 1
        raise ValueError("the code section has no byte that is never executed")


def shift_zip(archive, base):
    """The archive with its directory's offsets counted from `base` bytes
    before it, as they are once it stands behind a program; and the offset of
    its end record counted so."""
    data = bytearray(archive)
    end = data.rindex(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", data, end + 10)
    struct.pack_into("<I", data, end + 16, offset + base)
    at = offset
    for _ in range(count):
        name, extra, comment = struct.unpack_from("<HHH", data, at + 28)
        local = struct.unpack_from("<I", data, at + 42)[0]
        struct.pack_into("<I", data, at + 42, local + base)
        at += 46 + name + extra + comment
    return bytes(data), end + base


def with_archive(host, archive, target, rebase=True):
    """A copy of the self-extractor `host` (made by tolvar-build) that carries
    `archive` exactly as given, whatever tolvar-build would have rewritten:
    streamed entries, bare descriptors, entries the directory does not list.
    Its directory's offsets are moved to where it lands, unless `rebase` is
    false: then they count from the program's start already (an archive of
    several directories, each placed by the caller). The section that holds
    the archive, the image size and the configuration (end record, total
    size) follow it, and the file is signed again."""
    data = bytearray(Path(host).read_bytes())
    base = read_config(data, "archiveOffset")
    if rebase:
        shifted, end = shift_zip(archive, base)
    else:
        shifted, end = archive, base + archive.rindex(b"PK\x05\x06")
    data[base:] = shifted
    data += bytes(-len(data) % 512)
    pe = PeLayout(data)
    last = max(range(len(pe.sections)), key=lambda i: list(pe.sections.values())[i][2])
    header = pe.section_table + 40 * last
    vaddr, _, roffset, _ = list(pe.sections.values())[last]
    struct.pack_into("<II", data, header + 8, len(data) - roffset, vaddr)
    struct.pack_into("<I", data, header + 16, len(data) - roffset)
    alignment = struct.unpack_from("<I", data, pe.optional_offset + 32)[0]
    image = vaddr + len(data) - roffset
    struct.pack_into("<I", data, pe.optional_offset + 56, image + (-image % alignment))
    total = 0
    if rebase:
        with zipfile.ZipFile(io.BytesIO(archive)) as z:
            total = sum(i.file_size for i in z.infolist())
    Path(target).write_bytes(bytes(data))
    return with_config(target, target, endRecordOffset=end, totalBytes=total)


class SelfExtractorTest(unittest.TestCase):
    """A test class whose programs run on the run's shared bench: it skips
    without Wine, stops when the stub (cls.stub) or, where it makes
    self-extractors, tolvar-build is not built, and gets an empty work folder
    of its own among the bench's logs (cls.work). A class that runs only the
    bench's own programs says needs_stub = False; one that runs the stub as
    built says needs_builder = False."""

    needs_stub = True
    needs_builder = True

    @classmethod
    def setUpClass(cls):
        if not winebench.wine_available():
            raise unittest.SkipTest("wine64 or Xvfb is not installed")
        cls.bench = winebench.shared_bench()
        cls.stub = stub_path(cls.bench.build_dir)
        if cls.needs_stub and not cls.stub.exists():
            raise AssertionError("%s is missing; build the win64 preset" % cls.stub)
        if cls.needs_builder and not builder_path().exists():
            raise AssertionError("%s is missing; build tolvar-build (host preset)" % builder_path())
        cls.work = cls.bench.logs / cls.__name__
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.work.mkdir(parents=True)
