#!/usr/bin/env bash
# Runs what exists: builds both Windows stubs (i686 and x86_64) and the host
# builder tolvar-build, packs the sample folder examples/sample into a
# self-extractor, and starts it under wine64 (only the x86_64 stub runs here).
#
# With DISPLAY set, the dialog opens on your own display: press Unzip, then
# Close; the files land in build/run/unzipped. Without DISPLAY it runs on a
# private Xvfb display, presses Unzip itself, saves screenshots of the dialog
# and prints their paths and what was unpacked.
#
# Fails unless what was unpacked is identical to examples/sample (and, without
# DISPLAY, unless both screenshots were saved). The test command runs it that
# way as one of its stages (scripts/test.d/60-run-command.sh).
#
# Installs the prerequisites first (scripts/install-prerequisites.sh).
# The inflate benchmark has its own command: bench/run-inflate-bench.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# The first command a newcomer types: it brings what it needs itself.
bash scripts/install-prerequisites.sh

echo "== building the stubs and tolvar-build"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j 2 --target tolvar_stub
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j 2
cmake --preset host >/dev/null
cmake --build --preset host -j 2 --target tolvar-build

run=build/run
out=$run/unzipped
shots=("$run/dialog.png" "$run/dialog-done.png")
rm -rf "$out" "$run/sample.exe" "${shots[@]}"
mkdir -p "$run"
windows_out="Z:$(echo "$root/$out" | tr / '\\')"

echo "== making $run/sample.exe from examples/sample"
build/host/tools/builder/tolvar-build --stub build/win64/platform/win32/tolvar-stub.exe \
  --out "$run/sample.exe" --folder "$windows_out" \
  --caption "Tolvar sample" examples/sample
ls -l build/win32/platform/win32/tolvar-stub.exe build/win64/platform/win32/tolvar-stub.exe "$run/sample.exe"

if [ -n "${DISPLAY:-}" ]; then
  echo "== starting $run/sample.exe on $DISPLAY (press Unzip, then Close)"
  export WINEPREFIX="$root/$run/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # Debian's wine64 package keeps the programs in /usr/lib/wine.
  PATH="$PATH:/usr/lib/wine"
  wine=$(command -v wine64 || command -v wine)
  "$wine" "$run/sample.exe" || echo "exit code $?"
  wineserver -w 2>/dev/null || /usr/lib/wine/wineserver64 -w
else
  echo "== no DISPLAY: running $run/sample.exe on a private Xvfb display"
  python3 scripts/run_sample.py "$run/sample.exe" "$out" "$root/$run"
  for shot in "${shots[@]}"; do
    [ -s "$shot" ] || { echo "run.sh: the screenshot $shot was not saved" >&2; exit 1; }
  done
fi

echo "== unpacked into $out:"
[ -d "$out" ] || { echo "run.sh: nothing was unpacked into $out" >&2; exit 1; }
(cd "$out" && find . -type f | LC_ALL=C sort | xargs -r ls -l)
diff -r examples/sample "$out" || { echo "run.sh: $out differs from examples/sample" >&2; exit 1; }
echo "identical to examples/sample"
