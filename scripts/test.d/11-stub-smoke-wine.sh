#!/usr/bin/env bash
# Smoke test of the x86_64 stub as built, under wine64 and Xvfb: the program
# starts, checks itself and speaks. An unconfigured stub (no CRC, no header
# text, no end record, completeness word 0) passes its container checks and
# refuses to run with catalogue text 0; "-info" shows its empty information
# text; copies damaged in the configuration block show the damage texts; a
# copy marked complete runs to its shutdown without a box; a copy with header
# text shows its intro question and its own information text. Every run must end
# with exit code 0 after exactly the expected box, which is answered with
# Return.
set -euo pipefail
cd "$(dirname "$0")/../.."

STUB=build/win64/platform/win32/tolvar-stub.exe
WORK=$PWD/build/wine-smoke
if [ "${1:-}" != --inside-xvfb ]; then
[ -f "$STUB" ] || { cmake --preset win64 >/dev/null; cmake --build --preset win64 -j 2; }
mkdir -p "$WORK"

export WINEPREFIX=$WORK/prefix WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all,+msgbox
WINE=${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
WINESERVER=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}
export WINE WINESERVER WORK

# A copy of the stub with fields of its configuration block set, and
# optionally the five header strings (separated by '|') and an end record
# appended after it, as a builder places them; endShift=n moves the recorded
# end-record offset off the record.
configured_copy() { # target [field=value ...] [text=folder|banner|intro|caption|info] [endShift=n]
  python3 - "$STUB" "$@" <<'PY'
import struct, sys
sys.path.insert(0, "tools")
from pe_image import SFX_MARKER
FIELDS = {"stubCrc": (8, "<I"), "headerTextOffset": (16, "<I"), "archiveOffset": (12, "<I"),
          "endRecordOffset": (20, "<I"), "flags": (28, "<I"), "complete": (42, "<H"),
          "entryPoint": (54, "<I")}
source, target, settings = sys.argv[1], sys.argv[2], dict(a.split("=", 1) for a in sys.argv[3:])
data = bytearray(open(source, "rb").read())
at = data.index(SFX_MARKER)
if "text" in settings:
    strings = settings.pop("text").split("|")
    settings["headerTextOffset"] = str(len(data))
    data += b"".join(s.encode("latin-1") + b"\0" for s in strings)
    settings["archiveOffset"] = str(len(data))
    settings["endRecordOffset"] = str(len(data) + int(settings.pop("endShift", "0")))
    data += b"PK\x05\x06" + bytes(18)
for name, value in settings.items():
    offset, form = FIELDS[name]
    struct.pack_into(form, data, at + offset, int(value, 0))
open(target, "wb").write(data)
PY
}
cp "$STUB" "$WORK/as-built.exe"
configured_copy "$WORK/entry-moved.exe" entryPoint=0x10
configured_copy "$WORK/crc-wrong.exe" stubCrc=0x12345678
configured_copy "$WORK/complete.exe" complete=0xFFFF
# SFX_FLAG_CAPTION | SFX_FLAG_INTRO_QUERY: the intro asks Yes or No.
configured_copy "$WORK/intro.exe" complete=0xFFFF flags=0x80010 \
  "text=|a banner|Unzip the smoke test?|Smoke|-win32 -le -overwrite"
# The end record one byte off.
configured_copy "$WORK/end-moved.exe" complete=0xFFFF "text=||||" endShift=1

cat >"$WORK/cases.txt" <<'EOF2'
as-built.exe||L"This is an incomplete self-extractor;\nplease re-create the file and try again."
as-built.exe|-info|L""
as-built.exe|/auto C:\my-info|L""
entry-moved.exe||L"Zip file is damaged, truncated, or has been changed since it was created.   If you downloaded this file, try downloading again."
crc-wrong.exe||L"Tolvar Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
complete.exe||
intro.exe||L"Unzip the smoke test?"
intro.exe|-info|L"-win32 -le -overwrite"
end-moved.exe||L"Zip file is damaged, truncated, or has been changed since it was created.   If you downloaded this file, try downloading again."
EOF2
fi

# Runs inside Xvfb: one prefix for all cases, stopped at the end.
run_cases() {
  set -euo pipefail
  [ -f "$WINEPREFIX/system.reg" ] || "$WINE" wineboot -i >/dev/null 2>&1
  # No window manager: without this, each closed box costs Wine about 2 s.
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  "$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  failures=0
  while IFS='|' read -r program args expected; do
    log="$WORK/$program.log"
    # shellcheck disable=SC2086
    "$WINE" "$WORK/$program" $args 2>"$log" &
    pid=$!
    # Answer every box with Return until the program ends (at most ~20 s).
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      if grep -q MSGBOX_OnInit "$log"; then
        xdotool key Return 2>/dev/null || true
        xdotool keyup Return 2>/dev/null || true
      fi
      sleep 0.2
    done
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid"
      echo "FAIL $program $args: still running, killed"
      failures=$((failures + 1))
      continue
    fi
    code=0
    wait "$pid" || code=$?
    shown=$(grep -o 'MSGBOX_OnInit .*' "$log" | sed 's/^MSGBOX_OnInit //' || true)
    if [ "$code" -ne 0 ] || [ "$shown" != "$expected" ]; then
      echo "FAIL $program $args: exit $code, boxes: ${shown:-none} (expected ${expected:-none})"
      failures=$((failures + 1))
    else
      echo "ok   $program $args: exit 0, box ${shown:-none}"
    fi
  done <"$WORK/cases.txt"
  "$WINESERVER" -k || true
  "$WINESERVER" -w || true
  return "$failures"
}

if [ "${1:-}" = --inside-xvfb ]; then
  run_cases
else
  xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inside-xvfb
fi
