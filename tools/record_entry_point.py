#!/usr/bin/env python3
"""Post-build step of the stub: copies the entry point the linker gave the
program (AddressOfEntryPoint of the optional header) into the entryPoint field
of its configuration block, found by its marker, which must occur exactly
once. Everything else in the block stays as compiled (the completeness word 0:
the stub as built is an incomplete self-extractor)."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_image import PeError, PeImage, SFX_ENTRY_POINT_OFFSET, marker_offsets  # noqa: E402


def record(path: str) -> int:
    with open(path, "rb") as f:
        data = bytearray(f.read())
    image = PeImage(bytes(data))
    markers = marker_offsets(bytes(data))
    if len(markers) != 1:
        raise PeError(f"the configuration marker occurs {len(markers)} times, not once")
    struct.pack_into("<I", data, markers[0] + SFX_ENTRY_POINT_OFFSET, image.entry_point)
    with open(path, "wb") as f:
        f.write(data)
    return image.entry_point


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: record_entry_point.py STUB.exe", file=sys.stderr)
        return 2
    try:
        entry = record(sys.argv[1])
    except (OSError, PeError) as e:
        print(f"record_entry_point: {sys.argv[1]}: {e}", file=sys.stderr)
        return 1
    print(f"entry point 0x{entry:X} recorded in {sys.argv[1]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
