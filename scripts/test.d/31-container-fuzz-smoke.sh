#!/usr/bin/env bash
# A short fuzzing run of start-up's readers of outside input (command line,
# header text, stub CRC range): builds the libFuzzer target with the
# sanitizers, runs it over the seed corpus and then for 20 seconds on new
# inputs. Any crash, leak, sanitizer report or unterminated text fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 2 --target container_fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/container/* "$work/"
build/fuzz/fuzz/container_fuzz -max_total_time=20 -print_final_stats=1 -artifact_prefix="$work/" "$work" 2>&1 |
  grep -E "^(#|Done|stat::number_of_executed_units|==)" | tail -n 5
