#!/usr/bin/env bash
# Reproducible builds: both stubs built a second time from the same sources, in
# a folder of another name, are the same bytes as the first build (no time
# stamp, no path of the build folder in the program).
set -euo pipefail
cd "$(dirname "$0")/../.."

for preset in win32 win64; do
  again=build/reproduce-$preset
  rm -rf "$again"
  cmake --preset "$preset" -B "$again" >/dev/null
  cmake --build "$again" -j 2 --target tolvar_stub >/dev/null
  first=build/$preset/platform/win32/tolvar-stub.exe
  if ! cmp "$first" "$again/platform/win32/tolvar-stub.exe"; then
    echo "$preset: a second build of the same sources differs from $first" >&2
    exit 1
  fi
  echo "$preset stub: a second build gives the same $(stat -c %s "$first") bytes"
  rm -rf "$again"
done
