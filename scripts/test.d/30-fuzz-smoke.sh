#!/usr/bin/env bash
# A short fuzzing run of the inflater: builds the libFuzzer target (clang,
# AddressSanitizer, UndefinedBehaviorSanitizer), runs it over the seed corpus
# and then for 20 seconds on new inputs. Any crash, leak, sanitizer report or
# disagreement with zlib fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 2 --target inflate_fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/inflate/* "$work/"
build/fuzz/fuzz/inflate_fuzz -max_total_time=20 -print_final_stats=1 -artifact_prefix="$work/" "$work" 2>&1 |
  grep -E "^(#[0-9]+ +DONE|Done|stat::number_of_executed_units|==)" | tail -n 5
