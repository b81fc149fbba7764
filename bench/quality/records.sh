#!/usr/bin/env bash
# The record bench: two songs that sound like records (instruments from real samples, rendered
# by fluidsynth from the General MIDI files zolt-record-maker writes, and a sung voice), each
# dry and in variants (the voice with a stereo reverb, double-tracked, through MP3 128 kbit/s
# joint stereo, a centred lead instrument, a reverb and a Haas-widened string part on the
# band), run through the mask engine's centre tests and, with --all, zolt-spectral and
# zolt-classic; one Markdown table row per song, variant and engine from zolt-record-measure.
# Works in a fresh directory of its own under TMPDIR, removed at the end.
# The mask engine writes float samples here, so that its figures are its own and not those of
# 16-bit rounding (which sets a floor of about 60 dB on these songs' quiet highs); the two
# programs write 16-bit, as they always do.
# Usage: bench/quality/records.sh [--all] [--song 1|2] [BUILD_DIR] [MASK OPTIONS...]
#   (each centre test runs on every song; options such as --exponent 1.2 go to all of them)
set -euo pipefail
all=false
songs="1 2"
while [ $# -gt 0 ]; do
  case $1 in
    --all) all=true; shift ;;
    --song) songs=$2; shift 2 ;;
    *) break ;;
  esac
done
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
shift $(( $# > 0 ? 1 : 0 ))
font=${ZOLT_SOUNDFONT:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
for program in zolt zolt-spectral zolt-classic bench/quality/zolt-record-maker bench/quality/zolt-record-measure; do
  [ -x "$build/$program" ] || { echo "record bench: $build/$program is missing; build first" >&2; exit 1; }
done
command -v fluidsynth >/dev/null || { echo "record bench: fluidsynth is needed" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "record bench: ffmpeg is needed" >&2; exit 1; }
[ -r "$font" ] || { echo "record bench: no sound font at $font (fluid-soundfont-gm)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-records.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "| song, variant, engine | voice drop, dB | shares of the voice, drop dB | parts in the band: gain / SDR, dB | sides SDR L / R, dB | parts outside the band: gain, dB | < 150 Hz gain / SDR, dB | > 9 kHz gain / SDR, dB | stem SDR, dB | gain flicker / ideal |"
echo "| --- | ---: | --- | --- | ---: | --- | ---: | ---: | ---: | ---: |"
for song in $songs; do
  parts="$work/song$song-parts"
  mkdir -p "$parts"
  "$build/bench/quality/zolt-record-maker" score "$song" "$parts"
  for midi in "$parts"/*.mid; do
    # No reverb or chorus of the synthesiser's own, float samples (no dither): the same bytes
    # on every run.
    fluidsynth -ni -q -R 0 -C 0 -g 0.5 -r 44100 -O float -T wav -F "${midi%.mid}.wav" "$font" "$midi" >/dev/null
  done
  for variant in dry reverb double mp3 lead band; do
    dir="$work/song$song-$variant"
    mkdir -p "$dir"
    "$build/bench/quality/zolt-record-maker" mix "$song" "${variant/mp3/dry}" "$parts" "$dir"
    if [ "$variant" = mp3 ]; then
      ffmpeg -v error -i "$dir/mix.wav" -c:a libmp3lame -b:a 128k -joint_stereo 1 "$dir/mix.mp3"
      ffmpeg -v error -i "$dir/mix.mp3" -c:a pcm_s16le "$dir/input.wav"
    else
      cp "$dir/mix.wav" "$dir/input.wav"
    fi
    measured=(--part drums="$dir/drums.wav" --part bass="$dir/bass.wav" --part sides="$dir/sides.wav")
    for extra in centre bandreverb haas; do
      [ -f "$dir/$extra.wav" ] && measured+=(--part "$extra=$dir/$extra.wav")
    done
    [ -f "$dir/voicereverb.wav" ] && measured+=(--also "voicereverb=$dir/voicereverb.wav")
    engines=(likeness gentle phase)
    if $all; then engines+=(spectral classic); fi
    for engine in "${engines[@]}"; do
      stem=()
      case $engine in
        spectral|classic) "$build/zolt-$engine" "$dir/input.wav" "$dir/$engine.wav" >/dev/null ;;
        *) "$build/zolt" --quiet --engine mask --centre "$engine" --encoding float "$@" --stems "$dir/input.wav" -o "$dir/$engine" &&
           mv "$dir/$engine/input.karaoke.wav" "$dir/$engine.wav" &&
           stem=(--stem "$dir/$engine/input.vocals.wav") ;;
      esac
      "$build/bench/quality/zolt-record-measure" "${measured[@]}" "${stem[@]}" --row "song$song, $variant, $engine" \
        "$dir/voice.wav" "$dir/input.wav" "$dir/$engine.wav"
    done
  done
done
