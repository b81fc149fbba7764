#!/usr/bin/env bash
# Peak memory of one zolt job by channel count: 2, 6, 16 and 64 channels of 16-bit audio,
# each engine, both outputs (--stems), measured with /usr/bin/time. The copied channels come
# from a second reader and every buffer is counted in samples, so the figures should stay
# near the stereo one; a file of more than 64 channels is refused.
#
#   bench/memory_by_channels.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
seconds=${2:-10}
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT

printf '%-9s' engine
for c in 2 6 16 64; do printf '%10s' "$c ch"; done
echo "   (peak resident KB)"
for c in 2 6 16 64; do sox -n -r 44100 -b 16 -c "$c" "$work/in$c.wav" synth "$seconds" sine 300; done
for engine in spectral classic mask; do
  printf '%-9s' "$engine"
  for c in 2 6 16 64; do
    kb=$(/usr/bin/time -f %M "$build/zolt" -q -y --engine "$engine" --stems "$work/in$c.wav" -o "$work/out" 2>&1 >/dev/null | tail -1)
    printf '%10s' "$kb"
  done
  echo
done
sox -n -r 44100 -b 16 -c 65 "$work/wide.wav" synth 0.01 sine 300
if "$build/zolt" -q "$work/wide.wav" -o "$work/wide.out.wav" 2>/dev/null; then echo "65 channels were not refused"; exit 1; fi
