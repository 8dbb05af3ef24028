#!/usr/bin/env bash
# No include against the layers of the program (scripts/check_layers.py).
set -euo pipefail
cd "$(dirname "$0")/../.."
python3 scripts/check_layers.py
