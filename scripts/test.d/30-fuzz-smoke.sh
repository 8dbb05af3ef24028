#!/usr/bin/env bash
# Short fuzzing runs: builds the libFuzzer targets (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each over its seed corpus and then for
# 20 seconds on new inputs. Any crash, leak, sanitizer report or finding of a
# target's own checks fails the stage:
#   inflate_fuzz    the inflater, against zlib wherever zlib accepts a stream;
#   container_fuzz  start-up's readers of outside input (command line, header
#                   text, stub CRC range);
#   extract_fuzz    whole files: openContainer, and a whole extraction run into
#                   a scratch folder (any file outside the Unzip-to folder is a
#                   finding);
#   builder_fuzz    the builder's archive reader: what it accepts is written
#                   and read again alike, and the stub's run unpacks it
#                   without refusing the archive.
set -euo pipefail
cd "$(dirname "$0")/../.."

targets=(
  "inflate_fuzz inflate"
  "container_fuzz container"
  "extract_fuzz extract -max_len=8192"
  "builder_fuzz builder -max_len=8192"
)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 2 --target inflate_fuzz container_fuzz extract_fuzz builder_fuzz

for entry in "${targets[@]}"; do
  read -r target corpus options <<<"$entry"
  work=$(mktemp -d)
  cp "fuzz/corpus/$corpus"/* "$work/"
  echo "-- $target"
  # shellcheck disable=SC2086 # options are separate words
  "build/fuzz/fuzz/$target" -max_total_time=20 $options -print_final_stats=1 -artifact_prefix="$work/" "$work" 2>&1 |
    grep -E "^(#[0-9]+ +DONE|Done|stat::number_of_executed_units|==)" | tail -n 5
  rm -rf "$work"
done
