#!/usr/bin/env bash
# No include against the layers of the program, and no reference from the
# core's objects of the host build to a symbol defined a layer above
# (scripts/check_layers.py).
set -euo pipefail
cd "$(dirname "$0")/../.."
python3 scripts/check_layers.py
python3 scripts/check_layers.py --objects build/host
