#!/usr/bin/env bash
# The quality bench: makes the test songs with zolt-demo-maker (song 1 with a dry centred
# voice, the same with the voice 1.4 dB off centre, the same with a stereo echo, and song 2),
# runs zolt-spectral, zolt-classic and the mask engine on each (the mask engine also writes
# its vocal stem), and prints one Markdown table row per engine and song from
# zolt-demo-measure. Works in a fresh directory of its own under TMPDIR, removed at the end.
# Usage: bench/quality/run.sh [BUILD_DIR] [MASK OPTIONS...]   (e.g. --width 30 --exponent 2)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
shift $(( $# > 0 ? 1 : 0 ))
for program in zolt-spectral zolt-classic tools/zolt-demo-maker tools/zolt-demo-measure; do
  [ -x "$build/$program" ] || { echo "quality bench: $build/$program is missing; build first" >&2; exit 1; }
done
# The mask engine through zolt where it is built, else through the bench's own front end.
if [ -x "$build/zolt" ]; then
  mask() { "$build/zolt" --quiet --engine mask --stems "$@" "$work/$song.wav" -o "$work/$song-stems" &&
           mv "$work/$song-stems/$song.karaoke.wav" "$work/$song-mask.wav" &&
           mv "$work/$song-stems/$song.vocals.wav" "$work/$song-maskstem.wav"; }
else
  mask() { "$build/bench/quality/zolt-mask-run" "$@" "$work/$song.wav" "$work/$song-mask.wav" \
             "$work/$song-maskstem.wav" >/dev/null; }
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-quality.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "| song, engine | voice drop 200-8000 Hz, dB | per octave from 200 Hz, dB | voice gain outside, dB | sides SDR L / R, dB | bass gain, dB / SDR, dB | highs gain, dB / SDR, dB | stem SDR, dB |"
echo "| --- | ---: | --- | ---: | ---: | ---: | ---: | ---: |"
for variant in "song1:" "song1-off-centre:--off-centre" "song1-echo:--echo" "song2:--song 2"; do
  song=${variant%%:*}
  # shellcheck disable=SC2086
  "$build/tools/zolt-demo-maker" ${variant#*:} "$work/$song.wav" "$work/$song-voice.wav" \
    "$work/$song-sides.wav" "$work/$song-bass.wav" "$work/$song-highs.wav"
  "$build/zolt-spectral" "$work/$song.wav" "$work/$song-spectral.wav" >/dev/null
  "$build/zolt-classic" "$work/$song.wav" "$work/$song-classic.wav" >/dev/null
  mask "$@"
  for engine in spectral classic mask; do
    stem=()
    if [ "$engine" = mask ]; then stem=(--stem "$work/$song-maskstem.wav"); fi
    "$build/tools/zolt-demo-measure" --parts "$work/$song-sides.wav" "$work/$song-bass.wav" \
      "$work/$song-highs.wav" "${stem[@]}" --row "$song, $engine" \
      "$work/$song-voice.wav" "$work/$song.wav" "$work/$song-$engine.wav"
  done
done
