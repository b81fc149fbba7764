#!/usr/bin/env bash
# zolt's FLAC and MP3 round trips against ffmpeg's, paired on one CPU (bench/paired.sh), on the
# ten-minute music-like file: FLAC to FLAC at one compression level against ffmpeg's pan filter
# at the same level, and MP3 to MP3 at 320 kbit/s against ffmpeg with libmp3lame. ffmpeg's pan
# (c0-c1, c1-c0) leaves one channel the negative of the other, which both encoders store at
# about half the cost of zolt's output; the last row of each table is ffmpeg decoding and
# encoding zolt's own output, the same work on the same content.
#
# Usage: bench/codec_compare.sh [BUILD_DIR] [CPU] [ROUNDS] [LEVEL]    (defaults: build, 1, 5, 5)
# Needs sox, flac and ffmpeg with libmp3lame. The work files go to a temporary folder under TMPDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
cpu=${2:-1}
rounds=${3:-5}
level=${4:-5}
seconds=${ZOLT_BENCH_SECONDS:-600}
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-codecs.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$here/bench/music_like.sh" "$work/m.wav" "$seconds"
flac -s -5 -o "$work/in.flac" "$work/m.wav"
ffmpeg -v error -i "$work/m.wav" -c:a libmp3lame -b:a 320k "$work/in.mp3"
z="$build/zolt -q -y"
pan="pan=stereo|c0=c0-c1|c1=c1-c0"
cd "$work"
$z --compression "$level" in.flac -o zolt.flac
$z --bitrate 320 in.mp3 -o zolt.mp3

"$here/bench/paired.sh" "$cpu" "$rounds" \
  "ffmpeg -v error -y -i in.flac -af '$pan' -compression_level $level f.flac" \
  "$z --compression $level in.flac -o z.flac" \
  "$z --engine classic --compression $level in.flac -o zc.flac" \
  "ffmpeg -v error -y -i zolt.flac -compression_level $level g.flac"
"$here/bench/paired.sh" "$cpu" "$rounds" \
  "ffmpeg -v error -y -i in.mp3 -af '$pan' -c:a libmp3lame -b:a 320k f.mp3" \
  "$z --bitrate 320 in.mp3 -o z.mp3" \
  "$z --engine classic --bitrate 320 in.mp3 -o zc.mp3" \
  "ffmpeg -v error -y -i zolt.mp3 -c:a libmp3lame -b:a 320k g.mp3"
