#!/usr/bin/env bash
# How a batch scales with -j N on N idle processors: 48 one-minute music-like files, each
# -j N run pinned with taskset to the first N CPUs of the list, the -j 1 run to the first alone,
# in alternating rounds (1, 2, 4, 8, 1, 2, ...). Prints each median wall time and its speed-up
# over -j 1. Pick CPUs that are idle (see mpstat -P ALL 1 1); the work files go under TMPDIR
# (a tmpfs such as /dev/shm keeps the disk's writeback out of the figures). With a second build
# directory, each run of the first is followed by the same run of the second, and both are
# reported: two builds compared under the same load.
#
# Usage: bench/batch_scaling.sh BUILD_DIR CPU,CPU,... [ROUNDS [OTHER_BUILD_DIR]]    (ROUNDS defaults to 3)
set -euo pipefail
build=$(cd "${1:?usage: batch_scaling.sh BUILD_DIR CPU,CPU,... [ROUNDS]}" && pwd)
IFS=, read -r -a cpus <<<"${2:?usage: batch_scaling.sh BUILD_DIR CPU,CPU,... [ROUNDS]}"
rounds=${3:-3}
builds=("$build")
[ -n "${4:-}" ] && builds+=("$(cd "$4" && pwd)")
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-scaling.XXXXXX")
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")/.." && pwd)

"$here/bench/music_like.sh" "$work/long.wav" 480
mkdir -p "$work/in" "$work/out"
for i in $(seq 0 47); do sox "$work/long.wav" "$work/in/f$i.wav" trim $((i % 8 * 60)) 60; done
rm "$work/long.wav"

counts=()
for n in 1 2 4 8; do [ "$n" -le "${#cpus[@]}" ] && counts+=("$n"); done
times=$work/times
for ((r = 0; r < rounds; ++r)); do
  for n in "${counts[@]}"; do
    list=$(IFS=,; echo "${cpus[*]:0:$n}")
    for b in "${!builds[@]}"; do
      rm -rf "$work/out"/*
      start=$(date +%s%N)
      taskset -c "$list" "${builds[$b]}/zolt" -q -y -j "$n" "$work"/in/*.wav -o "$work/out/"
      end=$(date +%s%N)
      echo "$b $n $(( (end - start) / 1000 ))" >>"$times"
    done
  done
done

median() {
  awk -v b="$1" -v n="$2" '$1 == b && $2 == n {print $3}' "$times" | sort -n |
    awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) / 1e6}'
}
echo "processor: $(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo), CPUs ${cpus[*]}, $rounds rounds"
for b in "${!builds[@]}"; do
  one=$(median "$b" 1)
  echo "${builds[$b]}"
  printf '%4s %9s %9s %9s\n' jobs "median s" speed-up target
  for n in "${counts[@]}"; do
    m=$(median "$b" "$n")
    printf '%4d %9.3f %9.2f %9.1f\n' "$n" "$m" "$(echo "$one / $m" | bc -l)" "$(echo "0.8 * $n" | bc -l)"
  done
done
