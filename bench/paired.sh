#!/usr/bin/env bash
# Times commands side by side on one processor: each round runs every command once, in the
# order given (A B C A B C ...), all pinned to the same CPU with taskset, so that a busy
# machine slows them alike. Prints each command's median wall time over the rounds and its
# ratio to the first command's. Outputs go wherever the commands write them.
#
# Usage: bench/paired.sh CPU ROUNDS COMMAND...     (each COMMAND one string, run by bash -c)
# Example: bench/paired.sh 3 7 "sox in.wav /tmp/a.wav oops" "build/zolt-spectral in.wav /tmp/b.wav"
set -euo pipefail
cpu=${1:?usage: paired.sh CPU ROUNDS COMMAND...}
rounds=${2:?usage: paired.sh CPU ROUNDS COMMAND...}
shift 2
[ $# -ge 1 ] || { echo "usage: paired.sh CPU ROUNDS COMMAND..." >&2; exit 2; }
commands=("$@")
times=$(mktemp "${TMPDIR:-/tmp}/zolt-paired.XXXXXX")
trap 'rm -f "$times"' EXIT

for ((r = 0; r < rounds; ++r)); do
  for i in "${!commands[@]}"; do
    start=$(date +%s%N)
    taskset -c "$cpu" bash -c "${commands[$i]}" >/dev/null
    end=$(date +%s%N)
    echo "$i $(( (end - start) / 1000 ))" >>"$times"
  done
done

median() {
  awk -v i="$1" '$1 == i {print $2}' "$times" | sort -n |
    awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) / 1e6}'
}
first=$(median 0)
echo "processor: $(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo), CPU $cpu, $rounds rounds"
printf '%9s %9s  %s\n' "median s" "ratio" command
for i in "${!commands[@]}"; do
  m=$(median "$i")
  printf '%9.3f %9.3f  %s\n' "$m" "$(echo "$m / $first" | bc -l)" "${commands[$i]}"
done
