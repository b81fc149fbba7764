#!/usr/bin/env bash
# Runs zolt-spectral, zolt-classic and zolt's mask engine (writing both stems) on a demo song
# made here, or on a WAVE file given as the second argument, in a fresh directory of its own:
# no existing file is ever written. With the demo song it also measures how much of the song's
# centre voice each engine took out between 200 and 8000 Hz (zolt-demo-measure, the measure of
# the quality bench).
# Usage: tools/demo.sh [BUILD_DIR] [INPUT.wav]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
for program in zolt-spectral zolt-classic zolt tools/zolt-demo-maker tools/zolt-demo-measure; do
  if [ ! -x "$build/$program" ]; then
    echo "demo: $build/$program is missing; build first: tools/setup-debian.sh build && cmake -S . -B build && cmake --build build -j" >&2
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
# zolt's mask engine: the karaoke output and the vocal stem, in a folder of their own.
"$build/zolt" --engine mask --stems "$input" -o "$work/zolt"
name=$(basename "${input%.*}")
ext=${input##*.}

echo
show() { printf '%-22s %s\n' "$1" "$2"; }
show "work directory:" "$work"
show "input:" "$input"
if [ -n "$voice" ]; then show "its centre voice only:" "$voice"; fi
show "zolt-spectral output:" "$spectral"
show "zolt-classic output:" "$classic"
show "zolt karaoke, vocals:" "$work/zolt/$name.karaoke.$ext, $name.vocals.$ext"
if [ -n "$voice" ]; then
  echo
  printf 'zolt-spectral: '
  "$build/tools/zolt-demo-measure" "$voice" "$input" "$spectral"
  printf 'zolt-classic:  '
  "$build/tools/zolt-demo-measure" "$voice" "$input" "$classic"
  printf 'zolt (mask):   '
  "$build/tools/zolt-demo-measure" "$voice" "$input" "$work/zolt/$name.karaoke.wav"
fi
echo
echo "Listen with e.g.: play $work/zolt/$name.karaoke.$ext"
echo
echo "To run zolt, zolt-spectral and zolt-classic by name, install them into /usr/local/bin,"
echo "which is on the PATH:"
echo "  sudo cmake --install $build"
echo "or for yourself into ~/.local/bin, which must be on your PATH:"
echo "  cmake --install $build --prefix ~/.local"
echo "or build the Debian package and install that (see Installing in README.md)."
