#!/usr/bin/env bash
# A short fuzzing run of the whole-file readers: openContainer with the
# configuration from the input, and a whole extraction run on arbitrary archive
# bytes into a scratch folder (any file outside the Unzip-to folder is a
# finding). Builds the libFuzzer target with the sanitizers, runs it over the
# seed corpus and then for 20 seconds on new inputs. Any crash, leak,
# sanitizer report or escaped file fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 2 --target extract_fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/extract/* "$work/"
build/fuzz/fuzz/extract_fuzz -max_total_time=20 -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/" "$work" 2>&1 |
  grep -E "^(#|Done|stat::number_of_executed_units|==)" | tail -n 5
