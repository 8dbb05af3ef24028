#!/usr/bin/env bash
# Cross-builds the stub for 32-bit Windows (PE32, the product) and 64-bit
# Windows (PE32+, the build the runtime tests run) and checks both statically:
# format, GUI subsystem, imports, manifest, address-space randomisation with
# its relocations, section rights, no time stamp, the configuration block, the
# ZIP signatures, and for the product its size (printed, and refused above the
# budget: manifest and relocations included).
set -euo pipefail
cd "$(dirname "$0")/../.."

# The i686 stub's budget, manifest and relocations included: 32 KiB.
STUB_SIZE_LIMIT=32768

for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j 2
done

python3 tools/test_check_stub.py build/win32/platform/win32/tolvar-stub.exe
python3 tools/test_finish_stub.py build/win32/platform/win32/tolvar-stub.exe build/win32/platform/win32/tolvar-stub.map
echo "i686 stub: $(stat -c %s build/win32/platform/win32/tolvar-stub.exe) bytes (budget $STUB_SIZE_LIMIT)"
python3 tools/check_stub.py --format pe32 --max-size "$STUB_SIZE_LIMIT" build/win32/platform/win32/tolvar-stub.exe
python3 tools/check_stub.py --format pe32+ build/win64/platform/win32/tolvar-stub.exe
# The core's objects of both Windows builds against the layering, as the
# host's are (link-time-optimisation objects, read by the cross nm).
python3 scripts/check_layers.py --objects build/win32 build/win64
