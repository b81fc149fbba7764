#!/usr/bin/env bash
# Whole-program speed against sox, on ten-minute 44.1 kHz stereo files:
#   pink      bench/music_like.sh: a pink-noise centre shared by both channels over a different
#             noise on each side (related as in music but not equal), 16-bit;
#   music     the demo song (tools/make_demo.cpp) at ten minutes, 16-bit, and its copies
#   music-f32 in 32-bit float and
#   music-s24 in 24-bit PCM;
#   silence   the song's first 30 s, then 570 s of digital silence (zeros).
# Each goes through `sox in.wav out.wav oops` (a per-sample stereo remix), zolt-classic,
# zolt-spectral and the mask engine (through zolt where it is built, else the quality bench's
# front end), all timed in one hyperfine run. Prints the median of each, its ratio to sox on
# the same file, the ratio of each program on the silence file to its time on the music file,
# and the peak resident memory of each program as /usr/bin/time -v reports it.
#
# Usage: bench/compare.sh [BUILD_DIR] [RUNS] [INPUT.wav]     (defaults: build, 5, the files above)
# Needs sox, hyperfine, jq and GNU time. The work files go to a temporary folder under TMPDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ $# -ge 3 ]; then
  names=(input)
  ln -s "$(cd "$(dirname "$3")" && pwd)/$(basename "$3")" "$work/input.wav"
else
  names=(pink music music-f32 music-s24 silence)
  "$here/bench/music_like.sh" "$work/pink.wav" 600
  "$build/tools/zolt-demo-maker" --seconds 600 "$work/music.wav"
  sox "$work/music.wav" -e floating-point -b 32 "$work/music-f32.wav"
  sox "$work/music.wav" -b 24 "$work/music-s24.wav"
  sox "$work/music.wav" "$work/silence.wav" trim 0 30 pad 0 570
fi

maskRun() {
  if [ -x "$build/zolt" ]; then
    echo "$build/zolt --quiet --overwrite --engine mask $1 -o $work/mask.wav"
  else
    echo "$build/bench/quality/zolt-mask-run $1 $work/mask.wav"
  fi
}
commands=()
for f in "${names[@]}"; do
  in=$work/$f.wav
  commands+=(-n "sox $f" "sox $in $work/sox.wav oops"
             -n "zolt-classic $f" "$build/zolt-classic $in $work/classic.wav"
             -n "zolt-spectral $f" "$build/zolt-spectral $in $work/spectral.wav"
             -n "mask $f" "$(maskRun "$in")")
done
# Each run writes a new output: the bench's mask front end never overwrites a file.
hyperfine -N -w1 -r"$runs" --export-json "$work/times.json" --prepare "rm -f $work/mask.wav" "${commands[@]}" >&2

median() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .median' "$work/times.json"; }
rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }

printf '%-10s %-14s %9s %9s %14s\n' file program "median s" "vs sox" "peak RSS kB"
for f in "${names[@]}"; do
  in=$work/$f.wav
  sox=$(median "sox $f")
  printf '%-10s %-14s %9.3f %9s %14s\n' "$f" "sox oops" "$sox" 1.00 "$(rss sox "$in" "$work/sox.wav" oops)"
  for p in zolt-classic zolt-spectral mask; do
    t=$(median "$p $f")
    if [ $p = mask ]; then
      rm -f "$work/mask.wav"
      memory=$(rss $(maskRun "$in"))
    else
      memory=$(rss "$build/$p" "$in" "$work/out.wav")
    fi
    printf '%-10s %-14s %9.3f %9.2f %14s\n' "$f" "$p" "$t" "$(echo "$t / $sox" | bc -l)" "$memory"
  done
done
if [[ " ${names[*]} " == *" silence "* ]]; then
  for p in zolt-classic zolt-spectral; do
    printf '%-14s on silence / on music: %5.2f\n' "$p" "$(echo "$(median "$p silence") / $(median "$p music")" | bc -l)"
  done
fi
