#!/usr/bin/env bash
# zolt against the two programs, side by side in one hyperfine run on the ten-minute music-like
# file of bench/compare.sh: each engine through zolt (WAV in, WAV out, and FLAC in, FLAC out)
# next to the matching program on the WAV file; then a batch of 4*N two-minute files with
# -j N (N the processors) against -j 1.
#
# Usage: bench/zolt_compare.sh [BUILD_DIR] [RUNS] [JOBS]    (defaults: build, 5, nproc)
# Needs sox, hyperfine and jq. The work files go to a temporary folder under TMPDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-5}
jobs=${3:-$(nproc)}
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

in=$work/long.wav
"$here/bench/music_like.sh" "$in" 600
sox "$in" "$work/long.flac"
z="$build/zolt -q -y"
hyperfine -N -w1 -r"$runs" --export-json "$work/single.json" \
  -n zolt-spectral "$build/zolt-spectral $in $work/p-spectral.wav" \
  -n "zolt spectral" "$z --engine spectral $in -o $work/z-spectral.wav" \
  -n "zolt spectral flac" "$z --engine spectral $work/long.flac -o $work/z-spectral.flac" \
  -n zolt-classic "$build/zolt-classic $in $work/p-classic.wav" \
  -n "zolt classic" "$z --engine classic $in -o $work/z-classic.wav" \
  -n "zolt classic flac" "$z --engine classic $work/long.flac -o $work/z-classic.flac" >&2

median() { jq -r --arg n "$2" '.results[] | select(.command == $n) | .median' "$work/$1"; }
ratio() { echo "$1 / $2" | bc -l; }
printf '%-22s %9s %12s\n' run "median s" "vs program"
for engine in spectral classic; do
  p=$(median single.json "zolt-$engine")
  printf '%-22s %9.3f %12s\n' "zolt-$engine" "$p" 1.00
  for variant in "" " flac"; do
    t=$(median single.json "zolt $engine$variant")
    printf '%-22s %9.3f %12.3f\n' "zolt $engine$variant" "$t" "$(ratio "$t" "$p")"
  done
done

# The batch: 4*N files of two minutes (copies of one cut, so that only the scheduling differs).
mkdir -p "$work/batch"
sox "$in" "$work/batch/f0.wav" trim 0 120
for i in $(seq 1 $((4 * jobs - 1))); do cp "$work/batch/f0.wav" "$work/batch/f$i.wav"; done
files=$(ls "$work"/batch/*.wav | tr '\n' ' ')
hyperfine -N -w0 -r"$(( runs < 3 ? runs : 3 ))" --export-json "$work/batch.json" \
  -n "jobs 1" "$z -j 1 $files -o $work/out1" \
  -n "jobs $jobs" "$z -j $jobs $files -o $work/outN" >&2
one=$(median batch.json "jobs 1")
many=$(median batch.json "jobs $jobs")
printf '\nbatch of %d two-minute files: -j 1 %.2f s, -j %d %.2f s: %.2fx faster (target %.1fx)\n' \
  $((4 * jobs)) "$one" "$jobs" "$many" "$(ratio "$one" "$many")" "$(echo "0.8 * $jobs" | bc -l)"
