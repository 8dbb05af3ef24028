#!/usr/bin/env python3
"""The layers of the program, lowest first, and the one rule they keep: a file
may include headers of its own layer and of the layers below it, never above.

    base/       byte and text routines, byte streams, CRC-32 (no other layer)
    format/     what the stub and the builder agree on
    platform/   the boundary to the system (platform.h, dialog_hooks.h)
    runtime/    the configuration block, the settings, the session record, the
                abort, the catalogue (its texts and templates, packed at build time)
    crypt/      the traditional cipher
    inflate/    the Deflate decoder, between any byte source and sink
    extract/    the archive reader and the file output, the archive walk, output files
    container/  the program's own file: checks, header text, the catalogue's inflation
    startup/    the session driver, command line, the first Unzip-to folder
    platform/win32  the Windows side of the boundary and the process entry
    ui/         the dialog (Windows code, on top of the Windows side)
    platform/host   the host's test double of the boundary, above all

Every build runs it before the core compiles (CMakeLists.txt), so an include
against the layering fails the build.

With --objects BUILD_DIR it also checks what the includes cannot show: that
the core's compiled objects in that build refer to no symbol that an object of
a higher layer defines (a variable or function declared low but defined high,
which links only because everything is linked together). What the platform
side defines (platform.h's functions, the dialog hooks) is outside the core's
objects and is what the core may call.

Usage: scripts/check_layers.py [--objects BUILD_DIR...] (exit status 1 on a violation)
       scripts/check_layers.py --folders                 (the folders it reads, as a CMake list)
"""
import json
import re
import shlex
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
ORDER = ["base", "format", "platform", "runtime", "crypt", "inflate", "extract", "container", "startup",
         "platform/win32", "ui", "platform/host"]
# The top-level folders that hold the layers: the only ones read. The build
# asks for them (--folders) to know which files the check depends on.
FOLDERS = sorted({layer.split("/")[0] for layer in ORDER})


def layer_of(path):
    """The layer a repository path belongs to, or None outside the layers."""
    parts = Path(path).parts
    if len(parts) >= 2 and parts[0] == "platform" and parts[1] in ("win32", "host"):
        return "platform/" + parts[1]
    return parts[0] if parts and parts[0] in ORDER else None


# Every spelling the compiler takes: quotes or angle brackets, spaces around
# the '#', a directive continued nowhere (the files use none).
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]([^">]+)[">]', re.M)


def violations():
    found = set()
    # Only the layers' own folders are read: the build folder may hold
    # anything, even a changing tree of another system's files.
    sources = [path for folder in FOLDERS for path in sorted((REPO / folder).rglob("*"))]
    for source in sources:
        if source.suffix not in (".h", ".cpp"):
            continue
        relative = source.relative_to(REPO).as_posix()
        own = layer_of(relative)
        if own is None:
            continue
        for included in INCLUDE.findall(source.read_text(errors="replace")):
            if ".." in Path(included).parts:
                found.add((relative, included, "climbs out with '..'"))
                continue
            # A name beside the including file is found there first.
            beside = source.parent / included
            path = beside.relative_to(REPO).as_posix() if beside.is_file() else included
            target = layer_of(path)
            if target is not None and ORDER.index(target) > ORDER.index(own):
                found.add((relative, included, "a layer above its own"))
    return found


def core_objects(build):
    """(object path, layer) of every object of the core in the build, from its
    compilation database, and the nm that reads them; generated sources count
    in the layer of the folder they are generated in."""
    objects = []
    nm = "nm"
    for entry in json.loads((build / "compile_commands.json").read_text()):
        words = shlex.split(entry["command"])
        # A cross build's objects may be link-time-optimisation objects,
        # which only its own compiler's nm reads.
        compiler = Path(words[0]).name
        if "-w64-mingw32-" in compiler:
            nm = compiler[:compiler.rindex("-")] + "-gcc-nm"
        output = words[words.index("-o") + 1] if "-o" in words else ""
        if "/tolvar_core.dir/" not in "/" + output:
            continue
        source = Path(entry["file"]).resolve()
        for base in (REPO, build.resolve()):
            try:
                relative = source.relative_to(base).as_posix()
            except ValueError:
                continue
            if layer_of(relative):
                objects.append((Path(entry["directory"]) / output, layer_of(relative)))
                break
    return objects, nm


def symbols(nm, obj, *options):
    listing = subprocess.run([nm, "--format=posix", *options, str(obj)], capture_output=True, text=True,
                             check=True).stdout
    return [line.split()[:2] for line in listing.splitlines() if line.strip()]


def upward_references(build):
    objects, nm = core_objects(build)
    if not objects:
        sys.exit("check_layers: no objects of the core in %s" % build)
    defined = {}
    for obj, layer in objects:
        for name, kind in symbols(nm, obj, "--defined-only"):
            if kind in "TDBRVW":
                defined[name] = layer
    found = set()
    for obj, layer in objects:
        for name, _ in symbols(nm, obj, "--undefined-only"):
            owner = defined.get(name)
            if owner is not None and ORDER.index(owner) > ORDER.index(layer):
                demangled = subprocess.run(["c++filt", name], capture_output=True, text=True).stdout.strip()
                found.add((obj.name, layer, demangled, owner))
    return found


def main():
    if sys.argv[1:] == ["--folders"]:
        print(";".join(FOLDERS))
        return 0
    if len(sys.argv) >= 3 and sys.argv[1] == "--objects":
        failed = False
        for build in sys.argv[2:]:
            found = sorted(upward_references(Path(build)))
            for obj, layer, name, owner in found:
                print("%s (%s) refers to %s, defined in %s, a layer above" % (obj, layer, name, owner))
            print("layers: %d references against the layering in the core's objects of %s" % (len(found), build))
            failed = failed or bool(found)
        return 1 if failed else 0
    found = sorted(violations())
    for relative, included, why in found:
        print("%s includes %s: %s" % (relative, included, why))
    print("layers: %d includes against the layering" % len(found))
    return 1 if found else 0

if __name__ == "__main__":
    sys.exit(main())
