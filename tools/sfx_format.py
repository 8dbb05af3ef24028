"""The stub/builder contract as the Python tools see it: the configuration
marker, read from format/sfx_format.h, where the stub and the builder take it
from, rather than copied here."""

import re
from pathlib import Path

HEADER = Path(__file__).resolve().parent.parent / "format" / "sfx_format.h"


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
