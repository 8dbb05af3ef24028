#!/usr/bin/env bash
# Runtime tests of the real Windows programs: builds the x86_64 preset (the
# stub, the Wine bench's driver and fixtures) and runs tests/wine/test_*.py
# under wine64 on a private Xvfb display.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset win64 >/dev/null
cmake --build --preset win64 -j 2
python3 tests/wine/run_wine_tests.py --build build/win64
