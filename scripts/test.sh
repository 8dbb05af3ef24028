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
#
# Each background stage runs in a process group of its own, so that stopping
# it ends everything it started (debootstrap and apt in the guest's root, the
# emulator), and the run waits until each group is gone: a failed or
# interrupted run leaves no process behind, and the image build has undone
# its mounts.
background=()
start_background() { # LOG COMMAND...
  local log=$1
  shift
  # Not a group leader (no job control here), so setsid makes the new group
  # in this very process: its id is $!.
  setsid "$@" >"$log" 2>&1 </dev/null &
  background+=("$!")
}
group_alive() { # PGID: a process of the group runs (zombies aside)
  # cat, not awk, reads the files, and its status does not count: a process
  # may end between the glob and the read, and awk would stop there.
  { cat /proc/[0-9]*/stat 2>/dev/null || true; } |
    awk -v g="$1" '{ sub(/^.*\) /, ""); if ($3 == g && $1 != "Z") found = 1 } END { exit !found }'
}
stop_background() {
  local pid tries
  for pid in "${background[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  for pid in "${background[@]}"; do
    for ((tries = 0; tries < 120; tries++)); do
      group_alive "$pid" || break
      sleep 0.5
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  background=()
}
trap stop_background EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
start_background build/i686-image.log bash scripts/i686/make-image.sh
image=${background[-1]}

echo "== host build and unit tests"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
ctest --preset host -j "$jobs"

echo "== win32 build, then the i686 Wine tests start in the background"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
start_background build/i686-wine-tests.log bash scripts/i686/wine-tests.sh --no-build
i686_tests=${background[-1]}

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
