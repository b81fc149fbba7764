#!/usr/bin/env bash
# Where a zolt job's resident memory is: the job (the child zolt forks for a file) read from
# /proc/PID/smaps a moment into its run, summed by mapping (each library's code apart from the
# rest of it, anonymous memory, the heap), largest first; and the peak /usr/bin/time reports.
#
# Usage: bench/job_memory_map.sh BUILD_DIR INPUT [SECONDS_INTO_THE_RUN [ZOLT_OPTION...]]
#   e.g. bench/music_like.sh /tmp/music600.wav 600 && bench/job_memory_map.sh build /tmp/music600.wav
set -euo pipefail
build=$(cd "${1:?usage: job_memory_map.sh BUILD_DIR INPUT [SECONDS [OPTION...]]}" && pwd)
input=${2:?usage: job_memory_map.sh BUILD_DIR INPUT [SECONDS [OPTION...]]}
delay=${3:-0.2}
shift $(($# < 3 ? $# : 3))
out=$(mktemp -d "${TMPDIR:-/tmp}/zolt-memory.XXXXXX")
trap 'rm -rf "$out"' EXIT

"$build/zolt" -q -y "$@" "$input" -o "$out/out.wav" &
parent=$!
sleep "$delay"
job=$(pgrep -P "$parent" | head -1 || true)
if [ -z "$job" ]; then echo "the job had ended before $delay s: give a longer input or a shorter delay"; wait; exit 1; fi
awk '/^[0-9a-f]+-[0-9a-f]+ / { name = $6 == "" ? "[anonymous]" : $6; sub(".*/", "", name); if ($2 ~ /x/) name = name " (code)" }
     /^Rss:/ { kb[name] += $2; total += $2 }
     END { for (n in kb) if (kb[n] > 0) printf "%8d KB  %s\n", kb[n], n; printf "%8d KB  resident in all\n", total }' \
  "/proc/$job/smaps" | sort -rn
wait "$parent"
echo "peak of the run (/usr/bin/time -f %M): $( { /usr/bin/time -f %M "$build/zolt" -q -y "$@" "$input" -o "$out/out.wav"; } 2>&1 | tail -1) KB"
