#!/usr/bin/env bash
# The LV2 plugin's CPU per second of 44.1 kHz stereo audio (bench/plugin_bench, a lilv host
# timing run() alone) at block sizes 64, 256 and 1024, with the default and the low-latency
# frames, next to zolt's CPU per second of audio on the whole file (user + system time from
# /usr/bin/time, decoding and writing included) with the same frames. Both run pinned to one
# CPU, taking turns, best of RUNS each.
#
# Usage: bench/plugin_compare.sh [BUILD_DIR] [SECONDS] [RUNS] [CPU]   (defaults: build, 300, 3, 1)
# The build needs -DZOLT_BUILD_BENCH=ON; sox makes the file (bench/music_like.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
seconds=${2:-300}
runs=${3:-3}
cpu=${4:-1}
for f in bench/plugin_bench zolt lv2/zolt.lv2/manifest.ttl; do
  [ -e "$build/$f" ] || { echo "plugin_compare: $build/$f is missing (configure with -DZOLT_BUILD_BENCH=ON)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-plugin.XXXXXX")
trap 'rm -rf "$work"' EXIT
in=$work/music.wav
"$here/bench/music_like.sh" "$in" "$seconds" >/dev/null 2>&1

zoltCpu() {  # CPU ms per second of audio, best of the runs
  local best=""
  for _ in $(seq "$runs"); do
    local t
    t=$( { /usr/bin/time -f "%U %S" taskset -c "$cpu" "$build/zolt" -q -y "$@" "$in" -o "$work/out.wav"; } 2>&1 |
        awk -v s="$seconds" '{ printf "%.3f", 1000 * ($1 + $2) / s }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

printf '| setting | latency, frames | block | plugin, CPU ms per s | zolt per file, CPU ms per s | plugin / zolt |\n'
printf '| --- | ---: | ---: | ---: | ---: | ---: |\n'
for setting in normal low; do
  for block in 64 256 1024; do
    read -r _ _ plugin latency < <(taskset -c "$cpu" "$build/bench/plugin_bench" "$build/lv2/zolt.lv2" "$in" "$block" "$setting" "$runs")
    own=$(zoltCpu --latency "$setting")
    printf '| %s | %s | %s | %s | %s | %.2f |\n' "$setting" "$latency" "$block" "$plugin" "$own" \
      "$(awk -v a="$plugin" -v b="$own" 'BEGIN { print a / b }')"
  done
done
