#!/usr/bin/env bash
# The inflate benchmark on a small corpus (about ten seconds): MB/s for the
# inflater, zlib and libdeflate and the ratios to zlib. The full benchmark is
# build/host/bench/inflate_bench (64 MB corpus by default).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset host >/dev/null
cmake --build --preset host -j 2 --target inflate_bench
build/host/bench/inflate_bench --mb 32 --passes 5
