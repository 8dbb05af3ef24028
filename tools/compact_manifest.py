#!/usr/bin/env python3
"""Writes an application manifest without its comments and without the
whitespace between its elements: the stub carries the manifest as a resource,
and each byte of it counts against the stub's size budget, while the source
stays readable.

    compact_manifest.py IN.manifest OUT.manifest
"""

import re
import sys
import xml.dom.minidom


def compact(text: str) -> str:
    text = re.sub(r"<!--.*?-->", "", text, flags=re.DOTALL)
    text = re.sub(r">\s+<", "><", text).strip()
    xml.dom.minidom.parseString(text)  # refuses a manifest that is not well-formed XML
    return text


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: compact_manifest.py IN.manifest OUT.manifest", file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        text = compact(f.read())
    with open(sys.argv[2], "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
