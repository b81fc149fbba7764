#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ and runs each one for a bounded time.
#
# Usage: fuzz/run.sh [BUILD_DIR] [SECONDS_PER_TARGET] [TARGET...]
#   BUILD_DIR defaults to build-fuzz, SECONDS_PER_TARGET to 60, the targets to
#   header_fuzz driver_fuzz_classic driver_fuzz_spectral zolt_input_fuzz.
#   FUZZ_WORKERS=N runs N processes per target (libFuzzer's fork mode); default 1.
#
# The seed corpus is written afresh by zolt-make-corpus; what the fuzzer finds is kept in
# BUILD_DIR/fuzz/corpus/TARGET for the next run. The files under fuzz/regressions/ (inputs
# that once failed) are replayed first. Any crash, leak, timeout, memory blow-up or failed
# check leaves its input in BUILD_DIR/fuzz/artifacts/ and makes the script exit non-zero.
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-fuzz}
seconds=${2:-60}
shift $(( $# < 2 ? $# : 2 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(header_fuzz driver_fuzz_classic driver_fuzz_spectral zolt_input_fuzz)
workers=${FUZZ_WORKERS:-1}

set -e
cmake -S "$src" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZOLT_BUILD_FUZZ=ON -DZOLT_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target zolt-make-corpus "${targets[@]}"
set +e

fuzz=$build/fuzz
rm -rf "$fuzz/seeds"
mkdir -p "$fuzz/seeds"
"$fuzz/zolt-make-corpus" "$fuzz/seeds/header" >/dev/null
"$fuzz/zolt-make-corpus" "$fuzz/seeds/driver" --option-byte >/dev/null
# zolt's input path: the WAVE seeds and small files of every other container it reads, each
# after a control byte (see zolt_input_fuzz.cpp).
mkdir -p "$fuzz/seeds/zolt"
cp "$fuzz/seeds/driver/"* "$fuzz/seeds/zolt/"
tone=$fuzz/seeds/tone.wav
sox -n -r 8000 -b 16 -c 2 "$tone" synth 0.05 sine 300 sine 500 2>/dev/null
n=0
for ext in flac aiff w64 ogg mp3 rf64.wav wav m4a alac.m4a mka wma; do
  case $ext in
    rf64.wav) ffmpeg -v error -y -i "$tone" -rf64 always "$fuzz/seeds/t.$ext" ;;
    mp3|ogg) ffmpeg -v error -y -i "$tone" -ar 16000 "$fuzz/seeds/t.$ext" ;;
    # What FFmpeg decodes for zolt: AAC and ALAC in MP4, Opus in Matroska, WMA.
    m4a) ffmpeg -v error -y -i "$tone" -c:a aac -b:a 32k "$fuzz/seeds/t.$ext" ;;
    alac.m4a) ffmpeg -v error -y -i "$tone" -c:a alac "$fuzz/seeds/t.$ext" ;;
    mka) ffmpeg -v error -y -i "$tone" -c:a libopus -b:a 24k "$fuzz/seeds/t.$ext" ;;
    wma) ffmpeg -v error -y -i "$tone" -c:a wmav2 "$fuzz/seeds/t.$ext" ;;
    *) sox "$tone" "$fuzz/seeds/t.$ext" ;;
  esac
  # Each engine, each output container and the partial outputs (the layout is in zolt_input_fuzz.cpp).
  for control in 0 1 2 6 9 16 33 50 64 84 101 114 130; do
    { printf "\\$(printf %o $control)"; cat "$fuzz/seeds/t.$ext"; } > "$fuzz/seeds/zolt/real-$n"
    n=$((n + 1))
  done
done
ffmpeg -v error -y -i "$tone" -ar 48000 -c:a libopus "$fuzz/seeds/t.opus" &&
  { printf '\001'; cat "$fuzz/seeds/t.opus"; } > "$fuzz/seeds/zolt/real-opus"
mkdir -p "$fuzz/artifacts"
export LSAN_OPTIONS="suppressions=$src/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# Leak reports of the libraries' own (fuzz/lsan.supp) are not zolt's findings.
export LSAN_OPTIONS=suppressions=$src/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}

failed=0
for target in "${targets[@]}"; do
  case $target in
    header_fuzz) kind=header ;;
    zolt_input_fuzz) kind=zolt ;;
    *) kind=driver ;;
  esac
  corpus=$fuzz/corpus/$target
  mkdir -p "$corpus"
  log=$fuzz/$target.log
  options=(-max_len=4096 -timeout=10 -rss_limit_mb=2048 -dict="$src/fuzz/wave.dict"
           -artifact_prefix="$fuzz/artifacts/$target-" -print_final_stats=1)

  if [ -d "$src/fuzz/regressions/$kind" ] && [ -n "$(ls -A "$src/fuzz/regressions/$kind")" ]; then
    if ! "$fuzz/$target" "${options[@]}" -runs=0 "$src/fuzz/regressions/$kind" >"$log.regressions" 2>&1; then
      echo "$target: a regression input fails again (see $log.regressions)"
      failed=1
      continue
    fi
  fi

  echo "== $target: ${seconds}s, $workers worker(s)"
  if [ "$workers" -gt 1 ]; then options+=(-fork="$workers"); fi
  "$fuzz/$target" "${options[@]}" -max_total_time="$seconds" "$corpus" "$fuzz/seeds/$kind" >"$log" 2>&1
  status=$?
  runs=$(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' | tail -1)
  [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  echo "   ${runs:-?} executions, corpus $(ls "$corpus" | wc -l) inputs, exit $status"
  if [ $status -ne 0 ]; then
    echo "   FINDING: see $log and $fuzz/artifacts/"
    grep -E 'ERROR|SUMMARY|driver_fuzz|header_fuzz:|zolt_input_fuzz:' "$log" | head -5
    failed=1
  fi
done
exit $failed
