#!/usr/bin/env python3
"""The include check against a small tree of its own: every spelling the
compiler takes is read, a name beside the including file is resolved there,
and '..' is refused."""
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_layers  # noqa: E402

# (what, file, its text, the violation expected or None)
CASES = [
    ("quoted, upward", "extract/a.cpp", '#include "ui/meter.h"\n', "a layer above its own"),
    ("angle brackets, upward", "extract/a.cpp", "#include <ui/meter.h>\n", "a layer above its own"),
    ("spaces around the hash", "base/a.h", '  #  include   "runtime/session.h"\n', "a layer above its own"),
    ("a tab before include", "inflate/a.h", '#\tinclude "extract/x.h"\n', "a layer above its own"),
    ("climbing out", "extract/a.cpp", '#include "../ui/meter.h"\n', "climbs out with '..'"),
    ("climbing to its own layer", "extract/a.cpp", '#include "../extract/b.h"\n', "climbs out with '..'"),
    ("downward", "extract/a.cpp", '#include "base/bytes.h"\n#include <windows.h>\n', None),
    ("its own layer", "ui/a.cpp", '#include "ui/meter.h"\n', None),
    ("a system header", "base/a.cpp", "#include <cstdint>\n", None),
    # "meter.h" beside a file in ui/ is ui/meter.h, not a top-level name.
    ("a name beside the file, own layer", "ui/a.cpp", '#include "meter.h"\n', None),
    ("a name beside the file, upward", "extract/a.cpp", '#include "ui.h"\n', None),
]


class IncludeCheckTest(unittest.TestCase):
    def test_cases(self):
        for what, name, text, expected in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                root = Path(root)
                (root / "ui").mkdir()
                (root / "ui" / "meter.h").write_text("")
                (root / "extract").mkdir(exist_ok=True)
                (root / "extract" / "ui.h").write_text("")
                path = root / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text)
                saved = check_layers.REPO
                check_layers.REPO = root
                try:
                    found = [f for f in check_layers.violations() if f[0] == name]
                finally:
                    check_layers.REPO = saved
                if expected is None:
                    self.assertEqual(found, [])
                else:
                    self.assertEqual(len(found), 1, found)
                    self.assertEqual(found[0][2], expected)


if __name__ == "__main__":
    unittest.main()
