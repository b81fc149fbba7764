#!/usr/bin/env bash
# zolt against the two programs on the ten-minute music-like file in each WAVE encoding the
# programs write (16-bit, 24-bit, float), run in turn and pinned to one processor (taskset),
# WAV in and WAV out of the same encoding; prints each zolt run's median over the matching
# program's.
#
# Usage: bench/zolt_encodings.sh [BUILD_DIR] [RUNS] [CPU]    (defaults: build, 5, 2)
# Needs sox, bc and taskset. The work files go to a temporary folder under TMPDIR; on a tmpfs
# (TMPDIR=/dev/shm) the disk is left out, with it zolt's sync of each finished output before
# the rename, which the programs do not do.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-5}
cpu=${3:-2}
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-encodings.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$here/bench/music_like.sh" "$work/s16.wav" 600
sox "$work/s16.wav" -b 24 "$work/s24.wav"
sox "$work/s16.wav" -e floating-point -b 32 "$work/f32.wav"
pin="taskset -c $cpu"
# One round runs every command once, program and zolt in turn, so that a change in the
# machine's load falls on both; the medians are over the rounds.
names=()
for enc in s16 s24 f32; do
  for engine in spectral classic; do names+=("$engine $enc"); done
done
elapsed() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc -l; }
for ((r = 0; r <= runs; r++)); do
  for name in "${names[@]}"; do
    engine=${name% *} enc=${name#* }
    p=$(elapsed $pin "$build/zolt-$engine" "$work/$enc.wav" "$work/p.wav")
    z=$(elapsed $pin "$build/zolt" -q -y -j1 --engine "$engine" "$work/$enc.wav" -o "$work/z.wav")
    # The first round warms the caches and is not counted.
    [ "$r" -eq 0 ] || echo "$name $p $z" >> "$work/times"
  done
done
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-18s %10s %10s %8s\n' run "program s" "zolt s" ratio
for name in "${names[@]}"; do
  p=$(grep "^$name " "$work/times" | awk '{print $3}' | median)
  z=$(grep "^$name " "$work/times" | awk '{print $4}' | median)
  printf '%-18s %10.3f %10.3f %8.3f\n' "$name" "$p" "$z" "$(echo "$z / $p" | bc -l)"
done
