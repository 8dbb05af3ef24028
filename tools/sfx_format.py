"""The stub/builder contract as the Python tools see it: the configuration
marker, read from format/sfx_format.h, and the ZIP records' signatures, read
from format/zip_records.h, where the stub and the builder take them from,
rather than copied here."""

import re
import struct
from pathlib import Path

HEADER = Path(__file__).resolve().parent.parent / "format" / "sfx_format.h"
ZIP_RECORDS_HEADER = HEADER.with_name("zip_records.h")


def _marker(text: str) -> bytes:
    """The bytes of SFX_MARKER_BYTES: character literals and numbers."""
    match = re.search(r"^#define SFX_MARKER_BYTES (.+)$", text, re.MULTILINE)
    size = re.search(r"SFX_MARKER_SIZE = (\d+);", text)
    if not match or not size:
        raise ValueError(f"{HEADER}: SFX_MARKER_BYTES or SFX_MARKER_SIZE not found")
    values = []
    for item in match.group(1).split(","):
        item = item.strip()
        literal = re.fullmatch(r"'(.)'", item)
        values.append(ord(literal.group(1)) if literal else int(item, 0))
    if len(values) != int(size.group(1)):
        raise ValueError(f"{HEADER}: SFX_MARKER_BYTES holds {len(values)} bytes, not SFX_MARKER_SIZE")
    return bytes(values)


SFX_MARKER = _marker(HEADER.read_text())


def _zip_signatures(text: str) -> dict:
    """The four bytes of every ZIP_SIG_* value, by its name."""
    found = re.findall(r"^constexpr uint32_t (ZIP_SIG_\w+) = (0x[0-9A-Fa-f]{8});", text, re.MULTILINE)
    if not found:
        raise ValueError(f"{ZIP_RECORDS_HEADER}: no ZIP_SIG_* values found")
    return {name: struct.pack("<I", int(value, 16)) for name, value in found}


ZIP_SIGNATURE_BYTES = _zip_signatures(ZIP_RECORDS_HEADER.read_text())
