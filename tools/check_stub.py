#!/usr/bin/env python3
"""Static checks of a built stub: the executable format and subsystem, the
libraries it imports, its size, its configuration block and the ZIP signatures
it must not hold whole; and what makes it a sound Windows program: its
manifest, address-space layout randomisation and no-execute data (with a
relocation table that the loader can apply), sections that are never both
writable and executable, and no link time stamp (two builds of the same
sources are the same bytes). Prints one line per check and the stub's size;
exits 1 when any check fails, 2 when the file cannot be read as a PE image.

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
from xml.etree import ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_image import (DLL_DYNAMIC_BASE, DLL_HIGH_ENTROPY_VA, DLL_NX_COMPAT,  # noqa: E402
                      FILE_RELOCS_STRIPPED, PE32_MAGIC, PE32_PLUS_MAGIC, REL_BASED_DIR64,
                      REL_BASED_HIGHLOW, RT_MANIFEST, SCN_EXECUTE, SCN_WRITE, SFX_COMPLETE_OFFSET,
                      SFX_ENTRY_POINT_OFFSET, SUBSYSTEM_WINDOWS_GUI, ZIP_SIGNATURES, PeError,
                      PeImage, marker_offsets)

# Windows' own libraries that the stub may import; everything else (the shell
# library included) is loaded at run time or not at all.
ALLOWED_DLLS = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "ADVAPI32.DLL"}
FORMATS = {"pe32": PE32_MAGIC, "pe32+": PE32_PLUS_MAGIC}

# What the manifest must say (in the XML namespaces Windows reads them from):
# run as the invoker, Windows 7, 8, 8.1 and 10/11 (Vista ignores the
# compatibility section, and its identifier asks for the behaviour that later
# systems give by default), per-monitor DPI awareness version 2 with a
# system-aware fallback.
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V2 = "{urn:schemas-microsoft-com:asm.v2}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10/11",
}


def manifest_problems(image: PeImage) -> list:
    """What the application manifest lacks; empty when it says all of it."""
    manifests = [data for (kind, name, _), data in image.resources().items() if kind == RT_MANIFEST and name == 1]
    if len(manifests) != 1:
        return [f"{len(manifests)} application manifests (resource type 24, id 1)"]
    try:
        root = ElementTree.fromstring(manifests[0])
    except ElementTree.ParseError as e:
        return [f"manifest is not well-formed XML ({e})"]
    if root.tag != ASM_V1 + "assembly" or root.get("manifestVersion") != "1.0":
        return ["manifest root is not an assembly of manifestVersion 1.0"]
    found = []
    levels = [e.get("level") for e in root.iter(ASM_V2 + "requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        found.append(f"execution level {levels} (expected asInvoker)")
    systems = {e.get("Id") for e in root.iter(COMPATIBILITY + "supportedOS")}
    missing = [name for guid, name in SUPPORTED_OS.items() if guid not in systems]
    if missing:
        found.append(f"supportedOS lacks Windows {', '.join(missing)}")
    aware = [e.text for e in root.iter(SETTINGS_2005 + "dpiAware")]
    awareness = [(e.text or "").replace(" ", "").lower().split(",") for e in root.iter(SETTINGS_2016 + "dpiAwareness")]
    if aware != ["true"] or awareness != [["permonitorv2", "system"]]:
        found.append(f"DPI awareness {aware} {awareness} (expected true, PerMonitorV2,System)")
    return found


def relocation_problems(image: PeImage) -> list:
    """What keeps the loader from placing the image at another address."""
    if image.characteristics & FILE_RELOCS_STRIPPED:
        return ["the file header says the relocations were stripped"]
    try:
        relocations = image.relocations()
    except PeError as e:
        return [str(e)]
    if not relocations:
        return ["no relocation table"]
    kind, width = (REL_BASED_HIGHLOW, 4) if image.magic == PE32_MAGIC else (REL_BASED_DIR64, 8)
    for found, rva in relocations:
        section = image.section_of(rva)
        if found != kind:
            return [f"relocation of type {found} at 0x{rva:X} (expected {kind})"]
        if section is None or rva + width > section.vaddr + section.rsize:
            return [f"relocation at 0x{rva:X} lies outside every section's file data"]
    return []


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
    manifest = manifest_problems(image)
    add(not manifest, "manifest: asInvoker, Windows 7 to 10/11, per-monitor DPI v2"
        + (f"; {'; '.join(manifest)}" if manifest else ""))
    wanted = DLL_DYNAMIC_BASE | DLL_NX_COMPAT | (DLL_HIGH_ENTROPY_VA if image.magic == PE32_PLUS_MAGIC else 0)
    add(image.dll_characteristics & wanted == wanted,
        f"DllCharacteristics 0x{image.dll_characteristics:04X} (expected 0x{wanted:04X} set: "
        "dynamic base, no-execute" + (", high-entropy addresses" if image.magic == PE32_PLUS_MAGIC else "") + ")")
    relocations = relocation_problems(image)
    add(not relocations, f"relocation table of {len(image.relocations()) if not relocations else 0} entries"
        + (f"; {relocations[0]}" if relocations else ""))
    mixed = [s.name for s in image.sections if s.characteristics & SCN_WRITE and s.characteristics & SCN_EXECUTE]
    add(not mixed, "no section both writable and executable" + (f": {', '.join(mixed)}" if mixed else ""))
    add(image.timestamp == 0, f"link time stamp {image.timestamp} (expected 0: reproducible builds)")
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
