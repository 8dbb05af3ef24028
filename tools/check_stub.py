#!/usr/bin/env python3
"""Static checks of a built stub: the executable format and subsystem, the
libraries it imports, its size, its configuration block and the ZIP signatures
it must not hold whole. Prints one line per check and the stub's size; exits 1
when any check fails, 2 when the file cannot be read as a PE image.

The builder and the stub's CRC check find the configuration block by the
first copy of its marker, so a second copy (a constant that the compiler
placed elsewhere) would make them patch or skip the wrong bytes. A whole ZIP
signature in the stub would let a tool that scans the file for records take
the stub's bytes for archive records. These two checks read the bytes alone
(byte_checks), so they also serve for bytes that are not a whole image.

    check_stub.py --format pe32 [--max-size 32768] tolvar-stub.exe
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_image import (PE32_MAGIC, PE32_PLUS_MAGIC, SFX_COMPLETE_OFFSET,  # noqa: E402
                      SFX_ENTRY_POINT_OFFSET, SUBSYSTEM_WINDOWS_GUI, ZIP_SIGNATURES, PeError,
                      PeImage, marker_offsets)

# Windows' own libraries that the stub may import; everything else (the shell
# library included) is loaded at run time or not at all.
ALLOWED_DLLS = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "ADVAPI32.DLL"}
FORMATS = {"pe32": PE32_MAGIC, "pe32+": PE32_PLUS_MAGIC}


def byte_checks(data: bytes) -> list:
    """(passed, description) for the checks that need no executable headers:
    the configuration marker stands once, and no ZIP signature stands whole."""
    count = len(marker_offsets(data))
    results = [(count == 1, f"configuration marker found {count} time{'' if count == 1 else 's'} (expected once)")]
    for name, signature in ZIP_SIGNATURES.items():
        at = data.find(signature)
        results.append((at < 0, f"no whole ZIP {name} signature {signature!r}"
                        + (f": found at offset {at}" if at >= 0 else "")))
    return results


def problems(data: bytes) -> list:
    """The descriptions of the byte checks that fail."""
    return [text for passed, text in byte_checks(data) if not passed]


def check(data: bytes, expected_magic: int, max_size) -> list:
    """Returns (passed, description) for every check, in order."""
    image = PeImage(data)
    results = []

    def add(passed, text):
        results.append((bool(passed), text))

    add(image.magic == expected_magic,
        f"optional header magic 0x{image.magic:X} (expected 0x{expected_magic:X})")
    add(image.subsystem == SUBSYSTEM_WINDOWS_GUI,
        f"subsystem {image.subsystem} (expected {SUBSYSTEM_WINDOWS_GUI}, Windows GUI)")
    dlls = image.imported_dlls()
    foreign = sorted(d for d in dlls if d.upper() not in ALLOWED_DLLS)
    add(not foreign, f"imports {', '.join(dlls) or 'nothing'}"
        + (f"; not allowed: {', '.join(foreign)}" if foreign else ""))
    if max_size is not None:
        add(len(data) <= max_size, f"size {len(data)} bytes (at most {max_size})")
    results += byte_checks(data)
    markers = marker_offsets(data)
    if len(markers) == 1:
        block = markers[0]
        entry = int.from_bytes(data[block + SFX_ENTRY_POINT_OFFSET:block + SFX_ENTRY_POINT_OFFSET + 4], "little")
        add(entry == image.entry_point,
            f"recorded entry point 0x{entry:X} (header: 0x{image.entry_point:X})")
        complete = int.from_bytes(data[block + SFX_COMPLETE_OFFSET:block + SFX_COMPLETE_OFFSET + 2], "little")
        add(complete == 0, f"completeness word {complete} (expected 0 as built)")
    return results


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="Static checks of a built stub.")
    parser.add_argument("--format", choices=sorted(FORMATS), required=True)
    parser.add_argument("--max-size", type=int, default=None, help="largest acceptable size in bytes")
    parser.add_argument("stub")
    args = parser.parse_args(argv)
    try:
        with open(args.stub, "rb") as f:
            data = f.read()
        results = check(data, FORMATS[args.format], args.max_size)
    except (OSError, PeError) as e:
        print(f"FAIL {args.stub}: {e}")
        return 2
    print(f"{args.stub}: {len(data)} bytes")
    for passed, text in results:
        print(f"  {'ok  ' if passed else 'FAIL'} {text}")
    return 0 if all(passed for passed, _ in results) else 1


if __name__ == "__main__":
    sys.exit(main())
