#!/usr/bin/env bash
# Runs zolt-spectral on a WAVE file, or on a demo song made here when none is given.
# Usage: tools/demo.sh [BUILD_DIR] [INPUT.wav]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-demo.XXXXXX")
if [ $# -ge 2 ]; then
  input=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
else
  input=$work/demo.wav
  "$build/zolt-demo-maker" "$input"
fi
"$build/zolt-spectral" "$input" "$work/demo-spectral.wav"
echo
echo "input:  $input"
echo "output: $work/demo-spectral.wav"
