#!/usr/bin/env bash
# A data chunk that declares 4294967295 bytes (a sparse 4 GiB input of 32-bit float silence,
# 536870911 whole sample frames and 7 bytes of a partial one) through both programs.
# Too slow for the test suite; run it by hand or from a benchmark job:
#
#   bench/large_file.sh [BUILD_DIR] [classic|spectral|both]
#
# Needs about 4.3 GB free in TMPDIR (default /tmp) for each output. Checks, per program:
#   - exit code 0 and the progress meter exact (five dots and a percentage, four times): the
#     frame count times 20 does not fit in 32 bits;
#   - the output holds 44 + 536870911 x 8 bytes, all samples zero, and its final header
#     declares 4294967288 data bytes with the RIFF size wrapped to 28;
#   - with strace installed, every size patch written on the way, each with its RIFF size
#     (data size + 36, modulo 2^32): zolt-classic's 20 patches at the rises of the meter, the
#     last of them 4294967280 bytes with its RIFF size wrapped to 20, and zolt-spectral's 65535
#     block patches (the blocks never count more than the whole frames, so their running count
#     stays below 2^32), then the final patch;
#   - the input is unchanged.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
which=${2:-both}
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-large.XXXXXX")
trap 'rm -rf "$work"' EXIT

le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }

# LARGE_DATA_SIZE (bytes) makes a smaller run to try the script itself.
dataSize=${LARGE_DATA_SIZE:-4294967295}
frames=$((dataSize / 8))
input=$work/large.wav
{
  printf 'RIFF'; printf "$(le32 $(((dataSize + 36) & 0xFFFFFFFF)))"; printf 'WAVEfmt '
  printf "$(le32 16)$(le16 3)$(le16 2)$(le32 44100)$(le32 352800)$(le16 8)$(le16 32)"
  printf 'data'; printf "$(le32 $dataSize)"
} >"$input"
truncate -s $((44 + dataSize)) "$input"
inputHead=$(head -c 44 "$input" | od -An -tx1 | tr -d ' \n')
inputStamp=$(stat -c '%s %Y' "$input")

# The data sizes written at byte 40 of the output (fd 4: the input is 3), in order, from an
# strace log of lseek (_llseek on 32-bit systems) and write (-xx: every byte in hex; the
# position is what lseek returns, or _llseek stores in brackets, for stdio seeks in steps).
# Each is checked against the RIFF size, the 4-byte write just before it.
patchesFrom() {
  awk '
    function hex(s,   i, v) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }
    function le(s,   b, n, v, i) { n = split(s, b, "\\\\x"); v = 0; for (i = n; i >= 2; i--) v = v * 256 + hex(b[i]); return v }
    /^lseek\(4, / { target = $NF; next }
    /^_llseek\(4, / { match($0, /\[[0-9]+\]/); target = substr($0, RSTART + 1, RLENGTH - 2); next }
    /^write\(4, "/ && /", 4\)/ {
      match($0, /"[^"]*"/); value = le(substr($0, RSTART + 1, RLENGTH - 2))
      if (target == 40) {
        if (riff != (value + 36) % 4294967296) { printf "BAD-RIFF %.0f %.0f\n", riff, value; exit }
        printf "%.0f\n", value
      } else riff = value
      target = -1
    }' "$1"
}

expectedPatches() {
  if [ "$1" = classic ]; then
    # At each rise k of the meter, the frames before the first frame whose value reaches k.
    for k in $(seq 1 20); do echo $((((k * frames + 19) / 20 - 1) * 8)); done
  else
    # After each block of 8192 frames, its running byte count: the blocks of the intake,
    # then the three of the flush.
    blocks=$((1 + (frames - 32768) / 8192 + 3))
    for j in $(seq 1 $blocks); do echo $((j * 65536)); done
  fi
  echo $((frames * 8))
}

fail=0
run() {
  local edition=$1 program=$build/zolt-$1 output=$work/out.wav
  echo "== zolt-$edition: $frames frames declared by $dataSize data bytes"
  local start=$(date +%s.%N) status=0
  if command -v strace >/dev/null; then
    strace -o "$work/trace" -e trace=write,/lseek -e signal=none -s 4 -xx "$program" "$input" "$output" >"$work/console" || status=$?
  else
    "$program" "$input" "$output" >"$work/console" || status=$?
  fi
  local end=$(date +%s.%N)
  echo "   $(awk -v a="$start" -v b="$end" -v n="$frames" 'BEGIN { printf "%.1f s, %.1f million frames/s", b - a, n / (b - a) / 1e6 }')"
  check() { if eval "$2"; then echo "   ok: $1"; else echo "   FAILED: $1"; fail=1; fi; }
  check "exit code 0 (got $status)" '[ $status -eq 0 ]'
  check "meter exact" 'grep -qxF "(i)Process: .....25%.....50%.....75%.....100%" "$work/console"'
  check "done line" '[ "$(tail -n 1 "$work/console")" = "(i)Done processing file!" ]'
  check "output size 44 + $((frames * 8))" '[ "$(stat -c %s "$output")" -eq $((44 + frames * 8)) ]'
  local head=$(head -c 44 "$output" | od -An -tx1 | tr -d ' \n')
  local riff=$(((frames * 8 + 36) & 0xFFFFFFFF))
  local expectedHead=52494646$(printf "$(le32 $riff)" | od -An -tx1 | tr -d ' \n')${inputHead:16:64}$(printf "$(le32 $((frames * 8)))" | od -An -tx1 | tr -d ' \n')
  check "final header: data size $((frames * 8)), RIFF size $riff" '[ "$head" = "$expectedHead" ]'
  check "all samples zero" 'cmp -s -n $((frames * 8)) <(tail -c +45 "$output") /dev/zero'
  if [ -f "$work/trace" ]; then
    patchesFrom "$work/trace" >"$work/patches"
    expectedPatches "$edition" >"$work/expected"
    check "$(wc -l <"$work/expected") size patches, in order and wrapped as expected" 'cmp -s "$work/patches" "$work/expected"'
    if ! cmp -s "$work/patches" "$work/expected"; then diff "$work/expected" "$work/patches" | head -5 || true; fi
    echo "   last patches: $(tail -n 4 "$work/patches" | tr '\n' ' ')"
  else
    echo "   (strace not installed: the patches on the way are not checked)"
  fi
  check "input unchanged" '[ "$(head -c 44 "$input" | od -An -tx1 | tr -d " \n")" = "$inputHead" ] && [ "$(stat -c "%s %Y" "$input")" = "$inputStamp" ]'
  rm -f "$output" "$work/trace"
}

case $which in
  classic | spectral) run "$which" ;;
  both) run classic; run spectral ;;
  *) echo "usage: $0 [BUILD_DIR] [classic|spectral|both]" >&2; exit 2 ;;
esac
exit $fail
