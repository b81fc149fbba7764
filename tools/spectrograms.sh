#!/usr/bin/env bash
# Draws the README's picture: spectrograms of the left channel of the demo song, of
# zolt-spectral's output and of zolt-classic's output, stacked in one PNG by sox itself (one
# merged three-channel file, one spectrogram effect). Works in a fresh directory of its own.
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
drop() { "$build/tools/zolt-demo-measure" "$work/voice.wav" "$work/demo.wav" "$work/$1.wav" |
         sed -n 's/.*(drop \(.*\) dB).*/\1/p'; }

# The left channel holds the centre voice, the centred bass and hi-hat and the guitar panned
# left. Four seconds show the notes and the vibrato; 0 to 11 kHz gives the middle band room
# and still shows the hi-hat above the high cutoff. Float intermediates (no dither) and -R
# make the picture come out the same on every run.
for name in demo spectral classic; do
  sox -R -D "$work/$name.wav" -e float "$work/$name-left.wav" remix 1 trim 2 4 rate 22050
done
sox -R -M "$work/demo-left.wav" "$work/spectral-left.wav" "$work/classic-left.wav" "$work/stack.wav"
mkdir -p "$(dirname "$picture")"
sox -R "$work/stack.wav" -n spectrogram -x 640 -y 257 -z 70 -q 24 \
  -t "Zolt demo song, left channel: input (top), zolt-spectral (middle), zolt-classic (bottom)" \
  -c "centre voice 200-8000 Hz down $(drop spectral) dB (spectral), $(drop classic) dB (classic); bass and hi-hat above 8 kHz kept" \
  -o "$picture"
echo "wrote $picture ($(wc -c <"$picture") bytes)"
