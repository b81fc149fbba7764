#!/usr/bin/env bash
# Draws the README's picture: spectrograms of the left channel of the demo song, of
# zolt-spectral's output, of zolt-classic's output and of the mask engine's, stacked in one PNG
# by sox itself (one merged four-channel file, one spectrogram effect). Works in a fresh
# directory of its own.
# Usage: tools/spectrograms.sh [BUILD_DIR] [OUT.png]   (default OUT: docs/spectrograms.png)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
picture=${2:-$here/docs/spectrograms.png}
command -v sox >/dev/null || { echo "spectrograms: sox is needed" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-spectrograms.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/tools/zolt-demo-maker" "$work/demo.wav" "$work/voice.wav"
"$build/zolt-spectral" "$work/demo.wav" "$work/spectral.wav" >/dev/null
"$build/zolt-classic" "$work/demo.wav" "$work/classic.wav" >/dev/null
if [ -x "$build/zolt" ]; then
  "$build/zolt" --quiet --engine mask "$work/demo.wav" -o "$work/mask.wav"
else
  "$build/bench/quality/zolt-mask-run" "$work/demo.wav" "$work/mask.wav" >/dev/null
fi
drop() { "$build/tools/zolt-demo-measure" "$work/voice.wav" "$work/demo.wav" "$work/$1.wav" |
         sed -n 's/.*(drop \(.*\) dB).*/\1/p'; }

# The left channel holds the centre voice, the centred bass and highs and the plucked part
# panned left. Four seconds show the notes and the vibrato; 0 to 11 kHz gives the middle band
# room and still shows the highs above the high cutoff. Float intermediates (no dither) and -R
# make the picture come out the same on every run.
for name in demo spectral classic mask; do
  sox -R -D "$work/$name.wav" -e float "$work/$name-left.wav" remix 1 trim 2 4 rate 22050
done
sox -R -M "$work/demo-left.wav" "$work/spectral-left.wav" "$work/classic-left.wav" \
  "$work/mask-left.wav" "$work/stack.wav"
mkdir -p "$(dirname "$picture")"
sox -R "$work/stack.wav" -n spectrogram -x 640 -y 193 -z 90 -q 24 \
  -t "Zolt demo song, left channel, top to bottom: input, zolt-spectral, zolt-classic, zolt --engine mask" \
  -c "centre voice 200-8000 Hz down $(drop spectral) dB (spectral), $(drop classic) dB (classic), $(drop mask) dB (mask); bass and highs kept" \
  -o "$picture"
echo "wrote $picture ($(wc -c <"$picture") bytes)"
