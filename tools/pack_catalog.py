#!/usr/bin/env python3
"""Packs the message catalogue and the two dialog templates into the stub.

Reads runtime/catalog/messages.txt, main_dialog.txt and password_dialog.txt
and writes a C++ source that holds:
- the offset table of the resource block (53 entries: texts 0 to 51, then the
  offset of the main dialog template, which is also the length of the text
  part) and the block itself as a raw Deflate stream: the texts, each
  NUL-terminated, the main dialog template and eight zero bytes;
- the password dialog template as a raw Deflate stream of its own.

The templates are standard DLGTEMPLATEs (not the extended form), which
DialogBoxIndirectParamA takes as they are. The inflated sizes must fit the
stub's buffers (5,617 and 600 bytes). The stub's bytes must not hold a whole
ZIP signature, or a tool that scans the file for records could take the stub's
data for archive records; the packer tries other compression settings until
neither stream holds one, and fails the build if none does. Of the
settings that pass, the smallest stream is kept: Zopfli's (the library of
libzopfli-dev, through ctypes), unless every Zopfli stream holds a signature.
"""
import argparse
import ast
import ctypes
import ctypes.util
import re
import struct
import sys
import zlib

from sfx_format import ZIP_SIGNATURE_BYTES

TEXT_COUNT = 52
RESOURCE_LIMIT = 5617
PASSWORD_TEMPLATE_LIMIT = 600
TRAILING_ZEROS = 8

ZIP_SIGNATURES = tuple(ZIP_SIGNATURE_BYTES.values())

# Predefined window classes of dialog items, written as atoms.
CLASS_ATOMS = {"button": 0x0080, "edit": 0x0081, "static": 0x0082}
DS_SETFONT = 0x40

QUOTED = r'"(?:[^"\\]|\\.)*"'
DIALOG_LINE = re.compile(
    r"^dialog\s+(0x[0-9A-Fa-f]+)\s+(-?\d+),(-?\d+),(\d+),(\d+)\s+(" + QUOTED + r")\s+(\d+)\s+(" + QUOTED + r")\s*$")
CONTROL_LINE = re.compile(
    r"^(\d+)\s+([A-Za-z_][A-Za-z0-9_]*)\s+(0x[0-9A-Fa-f]+)\s+(-?\d+),(-?\d+),(\d+),(\d+)\s+(" + QUOTED + r")\s*$")


class PackError(Exception):
    pass


def content_lines(path):
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.strip() and not line.startswith("#"):
                yield number, line


def unquote(literal, where):
    try:
        value = ast.literal_eval(literal)
    except (ValueError, SyntaxError) as e:
        raise PackError(f"{where}: cannot read the quoted text: {e}")
    if not isinstance(value, str):
        raise PackError(f"{where}: expected a quoted text")
    return value


def read_texts(path):
    texts = {}
    for number, line in content_lines(path):
        where = f"{path}:{number}"
        index, _, literal = line.partition(" ")
        if not index.isdigit() or int(index) in texts or not 0 <= int(index) < TEXT_COUNT:
            raise PackError(f"{where}: expected a new index 0..51 and a quoted text")
        texts[int(index)] = unquote(literal, where)
    missing = [i for i in range(TEXT_COUNT) if i not in texts]
    if missing:
        raise PackError(f"{path}: texts missing: {missing}")
    # The stub keeps the texts in the OEM code page and converts them at load time.
    return [texts[i].encode("cp437") for i in range(TEXT_COUNT)]


def read_dialog(path):
    """Returns (dialog, controls) as dictionaries read from a dialog file."""
    dialog, controls = None, []
    for number, line in content_lines(path):
        where = f"{path}:{number}"
        if dialog is None:
            m = DIALOG_LINE.match(line)
            if not m:
                raise PackError(f"{where}: expected: dialog STYLE x,y,w,h \"title\" POINTS \"font\"")
            dialog = {
                "style": int(m[1], 16),
                "rect": tuple(int(m[i]) for i in range(2, 6)),
                "title": unquote(m[6], where),
                "points": int(m[7]),
                "font": unquote(m[8], where),
            }
            continue
        m = CONTROL_LINE.match(line)
        if not m:
            raise PackError(f"{where}: expected: ID CLASS STYLE x,y,w,h \"text\"")
        controls.append({
            "id": int(m[1]),
            "class": m[2],
            "style": int(m[3], 16),
            "rect": tuple(int(m[i]) for i in range(4, 8)),
            "text": unquote(m[8], where),
        })
    if dialog is None:
        raise PackError(f"{path}: no dialog line")
    return dialog, controls


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def align4(data):
    data += bytes(-len(data) % 4)


def dialog_template(dialog, controls):
    """A standard DLGTEMPLATE: the header, then each item on a DWORD boundary."""
    if not dialog["style"] & DS_SETFONT:
        raise PackError("a dialog style without DS_SETFONT (0x40) would not read the font")
    out = bytearray()
    out += struct.pack("<IIHhhhh", dialog["style"], 0, len(controls), *dialog["rect"])
    out += b"\0\0"  # no menu
    out += b"\0\0"  # the standard dialog class
    out += utf16z(dialog["title"])
    out += struct.pack("<H", dialog["points"]) + utf16z(dialog["font"])
    for c in controls:
        align4(out)
        out += struct.pack("<IIhhhhH", c["style"], 0, *c["rect"], c["id"])
        atom = CLASS_ATOMS.get(c["class"].lower())
        out += struct.pack("<HH", 0xFFFF, atom) if atom else utf16z(c["class"])
        out += utf16z(c["text"])
        out += b"\0\0"  # no creation data
    return bytes(out)


def resource_block(texts, main_template):
    offsets, block = [], bytearray()
    for t in texts:
        offsets.append(len(block))
        block += t + b"\0"
    offsets.append(len(block))
    block += main_template + bytes(TRAILING_ZEROS)
    return offsets, bytes(block)


def holds_signature(data):
    return any(sig in data for sig in ZIP_SIGNATURES)


def compression_settings():
    # Zopfli first, which gives the smallest streams (a tenth smaller than
    # zlib's best here), with and without splitting the data into blocks;
    # then zlib's settings, whose bit streams differ from Zopfli's and from
    # one another, should every Zopfli stream hold a signature.
    for block_splitting in (1, 0):
        yield ("zopfli", ZOPFLI_ITERATIONS, block_splitting)
    for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_FIXED, zlib.Z_HUFFMAN_ONLY):
        for level in range(9, 0, -1):
            for mem_level in (9, 8, 5):
                yield level, mem_level, strategy


def raw_deflate(data, level=9, mem_level=9, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, mem_level, strategy)
    return c.compress(data) + c.flush()


class ZopfliOptions(ctypes.Structure):
    _fields_ = [("verbose", ctypes.c_int), ("verbose_more", ctypes.c_int), ("numiterations", ctypes.c_int),
                ("blocksplitting", ctypes.c_int), ("blocksplittinglast", ctypes.c_int),
                ("blocksplittingmax", ctypes.c_int)]


ZOPFLI_FORMAT_DEFLATE = 2
ZOPFLI_ITERATIONS = 1000


def zopfli_library():
    name = ctypes.util.find_library("zopfli") or "libzopfli.so.1"
    try:
        library = ctypes.CDLL(name)
    except OSError:
        raise PackError("the Zopfli library is missing (scripts/install-prerequisites.sh installs libzopfli-dev)")
    library.ZopfliCompress.restype = None
    library.ZopfliCompress.argtypes = [ctypes.POINTER(ZopfliOptions), ctypes.c_int, ctypes.c_char_p,
                                       ctypes.c_size_t, ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte)),
                                       ctypes.POINTER(ctypes.c_size_t)]
    return library


def zopfli_deflate(data, iterations, block_splitting):
    """A raw Deflate stream made by Zopfli (deterministic for its settings)."""
    library = zopfli_library()
    options = ZopfliOptions(0, 0, iterations, block_splitting, 0, 15)
    out = ctypes.POINTER(ctypes.c_ubyte)()
    size = ctypes.c_size_t(0)
    library.ZopfliCompress(ctypes.byref(options), ZOPFLI_FORMAT_DEFLATE, data, len(data), ctypes.byref(out),
                           ctypes.byref(size))
    packed = ctypes.string_at(out, size.value)
    ctypes.CDLL(None).free(out)
    return packed


def compress(data, setting):
    if setting[0] == "zopfli":
        return zopfli_deflate(data, *setting[1:])
    return raw_deflate(data, *setting)


def pack_without_signatures(data, what, settings=None):
    """The smallest stream among the settings that holds no whole signature."""
    best = None
    for setting in settings or compression_settings():
        packed = compress(data, setting)
        if not holds_signature(packed) and (best is None or len(packed) < len(best)):
            best = packed
    if best is None:
        raise PackError(f"every compression of the {what} holds a whole ZIP signature")
    return best


def check_size(data, limit, what):
    if len(data) > limit:
        raise PackError(f"the {what} inflates to {len(data)} bytes, more than {limit}")


def c_bytes(data):
    rows = []
    for i in range(0, len(data), 16):
        rows.append("    " + ", ".join(f"0x{b:02x}" for b in data[i:i + 16]) + ",")
    return "\n".join(rows)


def build(messages, main_dialog, password_dialog):
    """Returns the generated C++ source."""
    texts = read_texts(messages)
    offsets, block = resource_block(texts, dialog_template(*read_dialog(main_dialog)))
    check_size(block, RESOURCE_LIMIT, "resource block")
    password = dialog_template(*read_dialog(password_dialog))
    check_size(password, PASSWORD_TEMPLATE_LIMIT, "password dialog template")
    packed = pack_without_signatures(block, "resource block")
    packed_password = pack_without_signatures(password, "password dialog template")
    return "".join([
        "// Generated by tools/pack_catalog.py from runtime/catalog; do not edit.\n",
        '#include "runtime/catalog_data.h"\n\n',
        f"const uint16_t RESOURCE_OFFSETS[{len(offsets)}] = {{{', '.join(map(str, offsets))}}};\n",
        f"const uint32_t RESOURCE_INFLATED_SIZE = {len(block)};\n",
        f"const uint32_t RESOURCE_PACKED_SIZE = {len(packed)};\n",
        f"const uint8_t RESOURCE_PACKED[{len(packed)}] = {{\n{c_bytes(packed)}\n}};\n",
        f"const uint32_t PASSWORD_TEMPLATE_SIZE = {len(password)};\n",
        f"const uint32_t PASSWORD_TEMPLATE_PACKED_SIZE = {len(packed_password)};\n",
        f"const uint8_t PASSWORD_TEMPLATE_PACKED[{len(packed_password)}] = {{\n{c_bytes(packed_password)}\n}};\n",
    ])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("messages")
    parser.add_argument("main_dialog")
    parser.add_argument("password_dialog")
    parser.add_argument("output")
    args = parser.parse_args()
    try:
        source = build(args.messages, args.main_dialog, args.password_dialog)
    except PackError as e:
        sys.exit(f"pack_catalog: {e}")
    with open(args.output, "w") as out:
        out.write(source)


if __name__ == "__main__":
    main()
