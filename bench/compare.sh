#!/usr/bin/env bash
# Whole-program speed against sox: a ten-minute 44.1 kHz 16-bit stereo file (a pink-noise
# centre shared by both channels over a different noise on each side, so that the channels are
# related as in music but not equal) through `sox in.wav out.wav oops` (a per-sample stereo remix), zolt-classic and zolt-spectral,
# timed side by side in one hyperfine run; prints the median of each, the ratios to sox, and
# the peak resident memory of each program as /usr/bin/time -v reports it.
#
# Usage: bench/compare.sh [BUILD_DIR] [RUNS] [INPUT.wav]     (defaults: build, 5, the file above)
# Needs sox, hyperfine, jq and GNU time. The work files go to a temporary folder under TMPDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ $# -ge 3 ]; then
  in=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
else
  in=$work/long.wav
  "$here/bench/music_like.sh" "$in" 600
fi

hyperfine -N -w1 -r"$runs" --export-json "$work/times.json" \
  -n sox "sox $in $work/sox.wav oops" \
  -n zolt-classic "$build/zolt-classic $in $work/classic.wav" \
  -n zolt-spectral "$build/zolt-spectral $in $work/spectral.wav" >&2

median() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .median' "$work/times.json"; }
sox=$(median sox)
classic=$(median zolt-classic)
spectral=$(median zolt-spectral)

rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }
rssSox=$(rss sox "$in" "$work/sox.wav" oops)
rssClassic=$(rss "$build/zolt-classic" "$in" "$work/classic.wav")
rssSpectral=$(rss "$build/zolt-spectral" "$in" "$work/spectral.wav")

printf '%-14s %9s %9s %14s\n' program "median s" "vs sox" "peak RSS kB"
printf '%-14s %9.3f %9s %14s\n' "sox oops" "$sox" 1.00 "$rssSox"
printf '%-14s %9.3f %9.2f %14s\n' zolt-classic "$classic" "$(echo "$classic / $sox" | bc -l)" "$rssClassic"
printf '%-14s %9.3f %9.2f %14s\n' zolt-spectral "$spectral" "$(echo "$spectral / $sox" | bc -l)" "$rssSpectral"
