#!/usr/bin/env python3
"""Post-link step of the stub.

With --map (the 32-bit stub, linked with stub-i686.ld): completes the layout
that the linker leaves half done. The linker sets the resource and relocation
directories only for sections named .rsrc and .reloc, and writes the zeros of
zero-filled data into the file when they share a section with file data; the
32-bit stub keeps its resources in .text and its relocation table at the head
of .data, before the zero-filled data. So this step reads where they lie from
the symbols of the link map, sets both directories, clears the "relocations
stripped" flag, and cuts .data's raw data after the relocation table (the
loader fills the rest of the section with zeros, as for any section whose
virtual size exceeds its raw size).

Always: copies the entry point the linker gave the program
(AddressOfEntryPoint) into the entryPoint field of its configuration block,
found by its marker, which must occur exactly once. Everything else in the
block stays as compiled (the completeness word 0: the stub as built is an
incomplete self-extractor).

    finish_stub.py [--map tolvar-stub.map] tolvar-stub.exe
"""

import argparse
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_image import (DIRECTORY_RELOCATION, DIRECTORY_RESOURCE, FILE_RELOCS_STRIPPED,  # noqa: E402
                      SCN_INITIALIZED_DATA, SCN_READ, SCN_WRITE, SFX_ENTRY_POINT_OFFSET, PeError,
                      PeImage, marker_offsets)

MAP_SYMBOL = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+(__tolvar_\w+__) = ", re.MULTILINE)
LAYOUT_SYMBOLS = ("__tolvar_rsrc_start__", "__tolvar_rsrc_end__",
                  "__tolvar_reloc_start__", "__tolvar_reloc_end__")


def map_symbols(text: str) -> dict:
    symbols = {name: int(value, 16) for value, name in MAP_SYMBOL.findall(text)}
    missing = [name for name in LAYOUT_SYMBOLS if name not in symbols]
    if missing:
        raise PeError(f"the link map lacks {', '.join(missing)} (linked without stub-i686.ld?)")
    return symbols


def finish_layout(data: bytearray, symbols: dict) -> bytearray:
    image = PeImage(bytes(data))
    base = image.image_base
    reloc = symbols["__tolvar_reloc_start__"] - base
    reloc_size = symbols["__tolvar_reloc_end__"] - symbols["__tolvar_reloc_start__"]
    rsrc = symbols["__tolvar_rsrc_start__"] - base
    rsrc_size = symbols["__tolvar_rsrc_end__"] - symbols["__tolvar_rsrc_start__"]
    if reloc_size <= 0:
        raise PeError("the link produced no relocation table (link with --enable-reloc-section)")
    image.set_directory(data, DIRECTORY_RELOCATION, reloc, reloc_size)
    image.set_directory(data, DIRECTORY_RESOURCE, rsrc if rsrc_size else 0, rsrc_size)
    struct.pack_into("<H", data, image.pe_offset + 22, image.characteristics & ~FILE_RELOCS_STRIPPED)

    # The relocation table opens the last section; what follows it is zeros.
    index = len(image.sections) - 1
    last = image.sections[index]
    if last.vaddr != reloc or last.roffset + last.rsize < len(data):
        raise PeError(f"the relocation table does not open the last section ({last.name})")
    # The linker may leave the section's trailing zeros out of the file (it
    # did so once the code outgrew 32,256 bytes): they are zeros all the same.
    data.extend(bytes(last.roffset + last.rsize - len(data)))
    kept = (reloc_size + image.file_alignment - 1) // image.file_alignment * image.file_alignment
    if kept < last.rsize:
        if any(data[last.roffset + kept:]):
            raise PeError(f"section {last.name} holds data after its relocation table")
        del data[last.roffset + kept:]
        image.set_section_raw_size(data, index, kept)
    image.set_section_characteristics(data, index, SCN_INITIALIZED_DATA | SCN_READ | SCN_WRITE)
    # SizeOfInitializedData: the file data of the sections that hold initialised data.
    image = PeImage(bytes(data))
    image.set_initialized_size(data, sum(s.rsize for s in image.sections
                                         if s.characteristics & SCN_INITIALIZED_DATA))
    return data


def record_entry_point(data: bytearray) -> int:
    image = PeImage(bytes(data))
    markers = marker_offsets(bytes(data))
    if len(markers) != 1:
        raise PeError(f"the configuration marker occurs {len(markers)} times, not once")
    struct.pack_into("<I", data, markers[0] + SFX_ENTRY_POINT_OFFSET, image.entry_point)
    return image.entry_point


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="Post-link step of the stub.")
    parser.add_argument("--map", help="the link map of a stub linked with stub-i686.ld")
    parser.add_argument("stub")
    args = parser.parse_args(argv)
    try:
        with open(args.stub, "rb") as f:
            data = bytearray(f.read())
        if args.map:
            with open(args.map, encoding="utf-8", errors="replace") as f:
                data = finish_layout(data, map_symbols(f.read()))
        entry = record_entry_point(data)
        with open(args.stub, "wb") as f:
            f.write(data)
    except (OSError, PeError) as e:
        print(f"finish_stub: {args.stub}: {e}", file=sys.stderr)
        return 1
    print(f"{args.stub}: {len(data)} bytes, entry point 0x{entry:X} recorded")
    return 0


if __name__ == "__main__":
    sys.exit(main())
