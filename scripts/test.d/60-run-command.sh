#!/usr/bin/env bash
# The README's run command as a newcomer runs it on a machine without a
# display: scripts/run.sh with no DISPLAY, on its private Xvfb display. The
# earlier stages built everything it builds, so it only packs the sample,
# unpacks it under wine64 and compares. The stage passes only when what was
# unpacked is identical to examples/sample (run.sh itself fails otherwise)
# and both screenshots are images of the dialog, which it checks here.
set -euo pipefail
cd "$(dirname "$0")/../.."

run=build/run
shots=("$run/dialog.png" "$run/dialog-done.png")
env -u DISPLAY -u WAYLAND_DISPLAY bash scripts/run.sh
for shot in "${shots[@]}"; do
  read -r width height < <(identify -format '%w %h\n' "$shot")
  ((width >= 100 && height >= 100)) || { echo "$shot is ${width}x$height, not the dialog" >&2; exit 1; }
done
echo "the run command unpacked examples/sample identically; screenshots ${shots[*]}"
