#!/usr/bin/env bash
# Wall time of the asset packer on a web build against the brotli command-line tool
# compressing the same files at the same settings (same quality, 22-bit window), one process
# per file, as many at once as there are cores, largest files first. Both run here, rounds
# alternating which goes first; the result is the ratio of the medians.
#
#   bench/pack_time.sh <packer> <web build folder> <quality> [rounds]
#
# Prints "RESULT pack_speed: <brotli tool's time / packer's time>" (goal: at least 1, i.e. the
# packer is not slower).
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 <packer> <web build folder> <quality> [rounds]" >&2
  exit 2
fi
packer=$1
dist=$(cd "$2" && pwd)
quality=$3
rounds=${4:-3}
jobs=$(nproc)
command -v brotli >/dev/null || { echo "pack_time: the brotli tool is missing (scripts/install-deps)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tool's copy of the folder, and the list of its files, largest first.
cp -a "$dist" "$work/tool"
(cd "$work/tool" && find . -type f -printf '%s\t%p\n' | sort -rn | cut -f2- | tr '\n' '\0') >"$work/list"
files=$(tr -cd '\0' <"$work/list" | wc -c)

now() { date +%s.%N; }

run_packer() {
  rm -rf "$work/pack"
  local t0 t1
  t0=$(now)
  "$packer" --quality "$quality" "$dist" "$work/pack" >"$work/pack.log"
  t1=$(now)
  echo "$t0 $t1" | awk '{printf "%.3f\n", $2 - $1}'
}

run_tool() {
  find "$work/tool" -name '*.br' -type f -delete
  local t0 t1
  t0=$(now)
  (cd "$work/tool" && xargs -0 -n 1 -P "$jobs" brotli -q "$quality" --lgwin=22 -f <"$work/list")
  t1=$(now)
  echo "$t0 $t1" | awk '{printf "%.3f\n", $2 - $1}'
}

packer_times=()
tool_times=()
for ((i = 0; i < rounds; i++)); do
  if ((i % 2 == 0)); then
    packer_times+=("$(run_packer)")
    tool_times+=("$(run_tool)")
  else
    tool_times+=("$(run_tool)")
    packer_times+=("$(run_packer)")
  fi
  echo "  round $((i + 1)): packer ${packer_times[-1]} s, brotli tool ${tool_times[-1]} s"
done

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
packer_median=$(median "${packer_times[@]}")
tool_median=$(median "${tool_times[@]}")
tool_bytes=$(find "$work/tool" -name '*.br' -type f -printf '%s\n' | awk '{s += $1} END {print s}')

echo "  packer:      $(cat "$work/pack.log")"
echo "  brotli tool: $files files -> $tool_bytes bytes, quality $quality, --lgwin=22, $jobs processes at once"
echo "  medians of $rounds rounds: packer $packer_median s, brotli tool $tool_median s"
awk -v t="$tool_median" -v p="$packer_median" -v q="$quality" -v j="$jobs" 'BEGIN {
  printf "RESULT pack_speed: %.3f (brotli tool wall time / packer wall time, quality %s, 22-bit window, %s cores; goal >= 1.0)\n", t / p, q, j }'
