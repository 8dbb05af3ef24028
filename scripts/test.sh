#!/usr/bin/env bash
# Installs every prerequisite, builds everything and runs every test:
# host unit tests (plain and with sanitizers), a short fuzzing smoke run,
# the Windows cross builds with their static checks, the runtime tests of the
# real program under wine64 and Xvfb, and the same tests on the i686 build
# under wine32 in an emulated machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-prerequisites.sh

jobs=$(nproc)
mkdir -p build

# The emulated machine of the i686 stage uses one core for a long time, so it
# runs beside everything else: its image is made at once (it needs no project
# build), its tests start as soon as the win32 and host builds are there, and
# the run waits for it at the end.
background=()
stop_background() {
  for pid in "${background[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
trap stop_background EXIT
bash scripts/i686/make-image.sh >build/i686-image.log 2>&1 &
image=$!
background+=("$image")

echo "== host build and unit tests"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
ctest --preset host -j "$jobs"

echo "== win32 build, then the i686 Wine tests start in the background"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
bash scripts/i686/wine-tests.sh --no-build >build/i686-wine-tests.log 2>&1 &
i686_tests=$!
background+=("$i686_tests")

echo "== host build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset host-sanitize >/dev/null
cmake --build --preset host-sanitize -j "$jobs"
ctest --preset host-sanitize -j "$jobs"

for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $(basename "$stage" .sh)"
  bash "$stage"
done

echo "== i686 Wine tests in the emulated machine (waiting for the background run)"
i686_status=0
wait "$i686_tests" || i686_status=$?
wait "$image" || true # the tests waited for the image and report its failure
background=()
if ((i686_status == 0)); then
  cat build/i686-wine-tests.log
else
  cat build/i686-image.log build/i686-wine-tests.log
  echo "the i686 Wine tests failed" >&2
  exit 1
fi
echo "all test stages passed"
