#!/usr/bin/env python3
"""Checks a built stub: the configuration marker stands exactly once, and no
whole ZIP signature stands anywhere.

The builder and the stub's CRC check find the configuration block by the
first copy of its marker, so a second copy (a constant that the compiler
placed elsewhere) would make them patch or skip the wrong bytes. A whole ZIP
signature in the stub would let a tool that scans the file for records take
the stub's bytes for archive records. Exits with 1 and names the problem.
"""
import sys

MARKER = b"QRD\x01sfx\x02"
ZIP_SIGNATURES = (b"PK\x03\x04", b"PK\x01\x02", b"PK\x05\x06", b"PK\x07\x08", b"PK00")


def problems(data):
    found = []
    if data.count(MARKER) != 1:
        found.append(f"the configuration marker stands {data.count(MARKER)} times, not once")
    for sig in ZIP_SIGNATURES:
        at = data.find(sig)
        if at >= 0:
            found.append(f"the ZIP signature {sig!r} stands at offset {at}")
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_stub_bytes.py STUB.exe")
    with open(sys.argv[1], "rb") as f:
        found = problems(f.read())
    for p in found:
        print(f"{sys.argv[1]}: {p}", file=sys.stderr)
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
