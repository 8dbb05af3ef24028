#!/usr/bin/env python3
"""The layers of the program, lowest first, and the one rule they keep: a file
may include headers of its own layer and of the layers below it, never above.

    base/       byte and text routines, byte streams, CRC-32 (no other layer)
    format/     what the stub and the builder agree on
    platform/   the boundary to the system (platform.h, dialog_hooks.h)
    runtime/    the session record, the abort, the catalogue texts
    crypt/      the traditional cipher
    inflate/    the Deflate decoder, between any byte source and sink
    extract/    the archive reader and the file output, the archive walk, output files
    container/  the program's own file: configuration, checks, header text, resources
    startup/    the session driver, command line, the first Unzip-to folder
    platform/win32  the Windows side of the boundary and the process entry
    ui/         the dialog (Windows code, on top of the Windows side)
    platform/host   the host's test double of the boundary, above all

Known exceptions (each a file and the include that breaks the rule) stand in
EXCEPTIONS below, with what would remove them. The check fails on any other
include against the layering, and on an exception that is no longer needed.

Every build runs it before the core compiles (CMakeLists.txt), so an include
against the layering fails the build; the test command runs it as a stage too.

Usage: scripts/check_layers.py    (exit status 1 on a violation)
"""
import re
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
ORDER = ["base", "format", "platform", "runtime", "crypt", "inflate", "extract", "container", "startup",
         "platform/win32", "ui", "platform/host"]

# None at present; an entry is (file, included header): reason, with what
# would remove it.
EXCEPTIONS = {}


def layer_of(path):
    """The layer a repository path belongs to, or None outside the layers."""
    parts = Path(path).parts
    if len(parts) >= 2 and parts[0] == "platform" and parts[1] in ("win32", "host"):
        return "platform/" + parts[1]
    return parts[0] if parts and parts[0] in ORDER else None


def violations():
    found = set()
    for source in sorted(REPO.glob("**/*")):
        if source.suffix not in (".h", ".cpp") or "build" in source.relative_to(REPO).parts:
            continue
        relative = source.relative_to(REPO).as_posix()
        own = layer_of(relative)
        if own is None:
            continue
        for included in re.findall(r'^#include "([^"]+)"', source.read_text(errors="replace"), re.M):
            target = layer_of(included)
            if target is not None and ORDER.index(target) > ORDER.index(own):
                found.add((relative, included))
    return found


def main():
    found = violations()
    new = sorted(found - set(EXCEPTIONS))
    stale = sorted(set(EXCEPTIONS) - found)
    for relative, included in new:
        print("%s includes %s, a layer above its own" % (relative, included))
    for relative, included in stale:
        print("%s no longer includes %s: take it off the known exceptions" % (relative, included))
    print("layers: %d includes against the layering, %d known (%d to remove)" % (len(new), len(EXCEPTIONS), len(stale)))
    return 1 if new or stale else 0


if __name__ == "__main__":
    sys.exit(main())
