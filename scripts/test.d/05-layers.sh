#!/usr/bin/env bash
# No reference from the core's objects of the host build to a symbol defined
# a layer above (scripts/check_layers.py --objects). Includes against the
# layering already failed the build, which checks them before the core
# compiles. The check's own test reads every include spelling. (The Windows
# builds' objects are checked in the next stage, which makes them.)
set -euo pipefail
cd "$(dirname "$0")/../.."
python3 scripts/test_check_layers.py
python3 scripts/check_layers.py --objects build/host
