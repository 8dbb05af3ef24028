#!/usr/bin/env python3
"""Runs the end-to-end tests of the real Windows programs under wine64
(tests/wine/test_*.py) with one shared Wine bench for the whole run.

    tests/wine/run_wine_tests.py [-k PATTERN] [-v] [--build DIR]

The build folder (win64 preset by default, or win32 where wine32 runs) must be
built first (scripts/test.d/50-wine-tests.sh does both). Every Windows program
of the run comes from that folder, and all of them must be of one architecture.
Exit code 0 when every test passed."""

import argparse
import os
import sys
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import winebench  # noqa: E402


def with_utf8_locale():
    """The oracles (Info-ZIP zip and unzip, 7-Zip) read and write names
    beyond ASCII through the locale, and so do Python's own file names, texts
    and pipes: the run restarts itself, once, with a UTF-8 locale and in
    Python's UTF-8 mode, whatever the caller's environment (a fresh system
    sets no locale at all)."""
    if sys.flags.utf8_mode and os.environ.get("LC_ALL") == winebench.DEFAULT_LOCALE:
        return
    env = dict(os.environ, LC_ALL=winebench.DEFAULT_LOCALE, PYTHONUTF8="1")
    env.pop("LANGUAGE", None)
    os.execve(sys.executable, [sys.executable, str(Path(__file__).resolve())] + sys.argv[1:], env)


def main():
    with_utf8_locale()
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-k", dest="patterns", action="append", help="only tests whose name holds this")
    parser.add_argument("-v", dest="verbosity", action="store_const", const=2, default=1)
    parser.add_argument("--build", default=str(winebench.REPO / "build" / "win64"),
                        help="the Windows build folder (default build/win64)")
    options = parser.parse_args()
    os.environ[winebench.BUILD_VARIABLE] = str(Path(options.build).resolve())
    try:
        machine = winebench.build_machine(winebench.run_build_dir())
    except winebench.BenchError as error:
        print("run_wine_tests: %s" % error, file=sys.stderr)
        return 2
    print("wine tests: %s programs of %s, timeouts x%g" % (machine, options.build, winebench.TIME_FACTOR))

    loader = unittest.TestLoader()
    if options.patterns:
        loader.testNamePatterns = ["*%s*" % p for p in options.patterns]
    suite = loader.discover(str(HERE), pattern="test_*.py", top_level_dir=str(HERE))
    started = time.monotonic()
    try:
        result = unittest.TextTestRunner(verbosity=options.verbosity).run(suite)
    finally:
        winebench.stop_shared_bench()
    print("wine tests: %.1f s" % (time.monotonic() - started))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
