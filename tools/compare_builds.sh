#!/usr/bin/env bash
# Whole-file identity of the fast paths: runs zolt-classic and zolt-spectral of two builds, one
# with the fast paths and one configured with -DZOLT_PLAIN_PATHS=ON, on the same files in every
# encoding (8, 16, 24 and 32-bit PCM, 32-bit float, the extensible headers sox writes for 24 and
# 32 bits), and requires byte-identical outputs and console text.
#
# Usage: tools/compare_builds.sh FAST_BUILD_DIR PLAIN_BUILD_DIR
#        tools/compare_builds.sh            (configures and builds both under a temporary folder)
# Prints one line per run and "N passed, M failed".
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [[ $# -eq 2 ]]; then
  fast=$(cd "$1" && pwd)
  plain=$(cd "$2" && pwd)
elif [[ $# -eq 0 ]]; then
  fast=$work/build-fast
  plain=$work/build-plain
  for dir in "$fast" "$plain"; do
    extra=()
    [[ $dir == "$plain" ]] && extra=(-DZOLT_PLAIN_PATHS=ON)
    cmake -S "$here" -B "$dir" -DZOLT_BUILD_TESTS=OFF "${extra[@]}" > "$work/configure.log" ||
      { cat "$work/configure.log"; exit 1; }
    cmake --build "$dir" -j"$(nproc)" --target zolt-classic zolt-spectral > "$work/build.log" ||
      { cat "$work/build.log"; exit 1; }
  done
else
  echo "usage: $0 [FAST_BUILD_DIR PLAIN_BUILD_DIR]" >&2
  exit 2
fi

# Twelve seconds of two different noises with a common tone, then two seconds of silence (the
# sections decay into subnormal values there). Float files get a loud part beyond +-1 as well.
inputs=()
make_input() {
  local name=$1; shift
  sox -R -n -r 44100 -c 2 "$@" "$work/$name.wav" synth 12 pinknoise brownnoise synth 12 sine mix 440 \
    vol 0.6 pad 0 2 2> "$work/sox.log" || { cat "$work/sox.log"; exit 1; }
  inputs+=("$name")
}
make_input u8 -b 8 -e unsigned-integer
make_input s16 -b 16 -e signed-integer
make_input s24 -b 24 -e signed-integer
make_input s32 -b 32 -e signed-integer
make_input f32 -b 32 -e floating-point
sox -R -n -r 48000 -c 2 -b 32 -e floating-point "$work/f32loud.wav" synth 10 whitenoise pinknoise vol 4 \
  2> "$work/sox.log" || { cat "$work/sox.log"; exit 1; }
inputs+=(f32loud)

runs=(
  "zolt-classic"
  "zolt-classic 150 9000 1 -50 6"
  "zolt-classic 250 6000 0 30 -3"
  "zolt-classic 200 8000 0 0 20"
  "zolt-spectral"
  "zolt-spectral 100 12000"
)

pass=0 fail=0
for input in "${inputs[@]}"; do
  for run in "${runs[@]}"; do
    read -r prog args <<< "$run"
    # Same names on both sides, so that the console text can be compared too.
    for side in fast plain; do
      bin=$fast; [[ $side == plain ]] && bin=$plain
      mkdir -p "$work/$side"
      (cd "$work/$side" && "$bin/$prog" "../$input.wav" out.wav $args > console.txt; echo $? >> console.txt)
    done
    if cmp -s "$work/fast/out.wav" "$work/plain/out.wav" && cmp -s "$work/fast/console.txt" "$work/plain/console.txt"
    then
      pass=$((pass + 1)); echo "ok   $input: $run"
    else
      why=$(cmp "$work/fast/out.wav" "$work/plain/out.wav" 2>&1 | head -n1)
      cmp -s "$work/fast/console.txt" "$work/plain/console.txt" || why+=" (console text differs)"
      fail=$((fail + 1)); echo "FAIL $input: $run: $why"
    fi
  done
done
echo "$pass passed, $fail failed"
[[ $fail == 0 ]]
