#!/usr/bin/env bash
# Runs zolt-spectral (and zolt-classic, and zolt with both stems) on a demo song made here, or on a WAVE file given as
# the second argument, in a fresh directory of its own: no existing file is ever written.
# With the demo song it also measures how much of the song's centre voice each program took
# out between 200 and 8000 Hz.
# Usage: tools/demo.sh [BUILD_DIR] [INPUT.wav]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
for program in zolt-spectral zolt-classic zolt tools/zolt-demo-maker tools/zolt-demo-measure; do
  if [ ! -x "$build/$program" ]; then
    echo "demo: $build/$program is missing; build first: cmake -S . -B build && cmake --build build -j" >&2
    exit 1
  fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-demo.XXXXXX")

if [ $# -ge 2 ]; then
  input=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
  voice=
else
  input=$work/demo.wav
  voice=$work/demo-voice.wav
  "$build/tools/zolt-demo-maker" "$input" "$voice"
fi
spectral=$work/demo-spectral.wav
classic=$work/demo-classic.wav

# zolt-spectral's console is the one to show; zolt-classic's only when it fails.
"$build/zolt-spectral" "$input" "$spectral"
if ! "$build/zolt-classic" "$input" "$classic" >"$work/zolt-classic.log"; then
  cat "$work/zolt-classic.log"
  exit 1
fi
rm -f "$work/zolt-classic.log"
# zolt: the karaoke output and the vocal stem, as FLAC, in a folder of their own.
"$build/zolt" --stems --format flac "$input" -o "$work/zolt"
name=$(basename "${input%.*}")

echo
show() { printf '%-22s %s\n' "$1" "$2"; }
show "work directory:" "$work"
show "input:" "$input"
if [ -n "$voice" ]; then show "its centre voice only:" "$voice"; fi
show "zolt-spectral output:" "$spectral"
show "zolt-classic output:" "$classic"
show "zolt karaoke, vocals:" "$work/zolt/$name.karaoke.flac, $name.vocals.flac"
if [ -n "$voice" ]; then
  echo
  printf 'zolt-spectral: '
  "$build/tools/zolt-demo-measure" "$voice" "$input" "$spectral"
  printf 'zolt-classic:  '
  "$build/tools/zolt-demo-measure" "$voice" "$input" "$classic"
fi
echo
echo "Listen with e.g.: play $spectral"
