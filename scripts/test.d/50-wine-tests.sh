#!/usr/bin/env bash
# Runtime tests of the real Windows programs: builds the x86_64 preset (the
# stub, the Wine bench's driver and fixtures) and the host's tolvar-build, then
# runs tests/wine/test_*.py under wine64 on a private Xvfb display.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset win64 >/dev/null
cmake --build --preset win64 -j 2
cmake --preset host >/dev/null
cmake --build --preset host -j 2 --target tolvar-build
python3 tests/wine/run_wine_tests.py --build build/win64
