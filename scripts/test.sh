#!/usr/bin/env bash
# Installs every prerequisite, builds everything and runs every test:
# host unit tests (plain and with sanitizers), a short fuzzing smoke run,
# the Windows cross builds with their static checks, and the runtime tests of
# the real program under wine64 and Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-prerequisites.sh

jobs=$(nproc)

echo "== host build and unit tests"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
ctest --preset host -j "$jobs"

echo "== host build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset host-sanitize >/dev/null
cmake --build --preset host-sanitize -j "$jobs"
ctest --preset host-sanitize -j "$jobs"

for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $(basename "$stage" .sh)"
  bash "$stage"
done
echo "all test stages passed"
