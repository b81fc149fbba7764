#!/usr/bin/env bash
# Writes a music-like 44.1 kHz 16-bit stereo WAVE file of the given length: a pink-noise centre
# shared by both channels over a different noise on each side, so that the channels are related
# as in music but not equal. Noise of sox's own generator: a different file on every call.
# Usage: bench/music_like.sh OUTPUT.wav SECONDS
set -euo pipefail
out=${1:?usage: music_like.sh OUTPUT.wav SECONDS}
seconds=${2:?usage: music_like.sh OUTPUT.wav SECONDS}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zolt-music.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
sox -n -r 44100 -b 16 -c 1 "$tmp/centre.wav" synth "$seconds" pinknoise vol 0.35
sox -n -r 44100 -b 16 -c 1 "$tmp/left.wav" synth "$seconds" brownnoise vol 0.3
sox -n -r 44100 -b 16 -c 1 "$tmp/right.wav" synth "$seconds" pinknoise vol 0.2
sox -M "$tmp/left.wav" "$tmp/right.wav" "$tmp/sides.wav"
sox -M "$tmp/centre.wav" "$tmp/centre.wav" "$tmp/centre2.wav"
sox -m "$tmp/sides.wav" "$tmp/centre2.wav" -b 16 "$out"
