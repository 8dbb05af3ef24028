#!/usr/bin/env bash
# A fuzzing campaign, run on demand: each target in turn (one job, under nice)
# for the given number of seconds on its seed corpus plus the inputs earlier
# campaigns found, then a line per target with its executions and findings.
#
#   fuzz/campaign.sh SECONDS [TARGET...]     (default: every target)
#
# The growing corpus of a target stays in build/fuzz/campaign/TARGET/corpus
# between campaigns; findings (crashes, leaks, timeouts, sanitizer reports)
# land in build/fuzz/campaign/TARGET/findings. A finding, once fixed, belongs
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
)
declare -A options=([extract_fuzz]="-max_len=8192")
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(inflate_fuzz inflate_fuzz_word32 container_fuzz extract_fuzz)
for target in "${targets[@]}"; do
  [[ -n ${corpus[$target]:-} ]] || { echo "unknown target: $target" >&2; exit 2; }
done

cmake --preset fuzz >/dev/null
nice cmake --build --preset fuzz -j 2 --target "${targets[@]}" >/dev/null

base=build/fuzz/campaign
summary=()
for target in "${targets[@]}"; do
  work="$base/$target"
  mkdir -p "$work/corpus" "$work/findings"
  before=$(find "$work/findings" -type f | wc -l)
  # -fork keeps the campaign going past a finding; each finding is one file.
  # shellcheck disable=SC2086 # options are separate words
  nice "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -artifact_prefix="$work/findings/" ${options[$target]:-} \
    "$work/corpus" "fuzz/corpus/${corpus[$target]}" >"$work/last.log" 2>&1 || true
  executions=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/last.log" | awk '{n += $2} END {print n + 0}')
  if [[ $executions -eq 0 ]]; then
    # In fork mode the totals come in the status lines.
    executions=$(grep -oE '^#[0-9]+' "$work/last.log" | tail -n 1 | tr -d '#')
  fi
  findings=$(($(find "$work/findings" -type f | wc -l) - before))
  echo "$(date -u +%FT%TZ) $target $seconds s $executions executions $findings findings" >>"$base/totals"
  summary+=("$(printf '%-22s %12s executions %4s findings' "$target" "${executions:-0}" "$findings")")
done

printf '%s\n' "${summary[@]}"
echo "all campaigns so far (executions by target):"
awk '{n[$2] += $5; f[$2] += $7} END {for (t in n) printf "  %-22s %12d executions %4d findings\n", t, n[t], f[t]}' \
  "$base/totals" | sort
