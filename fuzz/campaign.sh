#!/usr/bin/env bash
# A fuzzing campaign, run on demand: each target in turn (one job, under nice)
# for the given number of seconds on its seed corpus plus the inputs earlier
# campaigns found, then a line per target with its executions and findings.
#
#   fuzz/campaign.sh SECONDS [TARGET...]     (default: every target)
#
# The growing corpus of a target stays in build/fuzz/campaign/TARGET/corpus
# between campaigns; findings (crashes, leaks, timeouts, sanitizer reports)
# land in build/fuzz/campaign/TARGET/findings, and the target's output in
# build/fuzz/campaign/TARGET/last.log. A finding, once fixed, belongs
# in fuzz/corpus/<corpus> minimized (libFuzzer's -minimize_crash=1), so that
# the smoke stage replays it on every test run. Every campaign's counts are
# appended to build/fuzz/campaign/totals.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/campaign.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift

# target, seed corpus, options
declare -A corpus=(
  [inflate_fuzz]=inflate [inflate_fuzz_word32]=inflate [container_fuzz]=container [extract_fuzz]=extract
  [builder_fuzz]=builder
)
declare -A options=([extract_fuzz]="-max_len=8192" [builder_fuzz]="-max_len=8192")
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(inflate_fuzz inflate_fuzz_word32 container_fuzz extract_fuzz builder_fuzz)
for target in "${targets[@]}"; do
  [[ -n ${corpus[$target]:-} ]] || { echo "unknown target: $target" >&2; exit 2; }
done

cmake --preset fuzz >/dev/null
nice cmake --build --preset fuzz -j 2 --target "${targets[@]}" >/dev/null

# A small quarantine: freed blocks are reused sooner, which keeps
# AddressSanitizer from touching fresh pages for every Huffman table (four
# times the executions a second; a use after free within a run is still seen).
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=1}

base=build/fuzz/campaign
summary=()
for target in "${targets[@]}"; do
  work="$base/$target"
  mkdir -p "$work/corpus" "$work/findings"
  : >"$work/last.log"
  before=$(find "$work/findings" -type f | wc -l)
  executions=0
  end=$((SECONDS + seconds))
  # libFuzzer stops at a finding; the campaign starts it again for the rest
  # of the time (at most 20 times, in case one finding keeps coming back).
  for ((restart = 0; SECONDS < end && restart < 20; restart++)); do
    # shellcheck disable=SC2086 # options are separate words
    nice "build/fuzz/fuzz/$target" -max_total_time=$((end - SECONDS)) -timeout=25 -print_final_stats=1 \
      -artifact_prefix="$work/findings/" ${options[$target]:-} \
      "$work/corpus" "fuzz/corpus/${corpus[$target]}" >"$work/run.log" 2>&1 || true
    cat "$work/run.log" >>"$work/last.log"
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/run.log" | awk '{print $2}' | tail -n 1)
    [[ -n $runs ]] || runs=$(grep -oE '^#[0-9]+' "$work/run.log" | tail -n 1 | tr -d '#')
    executions=$((executions + ${runs:-0}))
  done
  findings=$(($(find "$work/findings" -type f | wc -l) - before))
  echo "$(date -u +%FT%TZ) $target $seconds s $executions executions $findings findings" >>"$base/totals"
  summary+=("$(printf '%-22s %12s executions %4s findings' "$target" "$executions" "$findings")")
done

printf '%s\n' "${summary[@]}"
echo "all campaigns so far (executions by target):"
awk '{n[$2] += $5; f[$2] += $7} END {for (t in n) printf "  %-22s %12d executions %4d findings\n", t, n[t], f[t]}' \
  "$base/totals" | sort
