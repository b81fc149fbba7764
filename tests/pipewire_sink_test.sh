#!/usr/bin/env bash
# The sound server's virtual sink of docs/pipewire-zolt.conf, headless: a private PipeWire
# (the system's pipewire.conf with the shipped file in its pipewire.conf.d) and WirePlumber
# on a private D-Bus session; a null sink records what the filter plays. pw-play sends a
# centre tone at 1 kHz beside a 440 Hz tone in the left channel alone to the sink "Zolt
# karaoke"; the recording keeps the 440 Hz tone and has lost the centre.
# Usage: pipewire_sink_test.sh SOURCE_DIR BUNDLE_DIR   (exit 77: skipped)
set -uo pipefail
source_dir=${1:?usage: pipewire_sink_test.sh SOURCE_DIR BUNDLE_DIR}
bundle_dir=${2:?usage: pipewire_sink_test.sh SOURCE_DIR BUNDLE_DIR}
if [ -z "${ZOLT_IN_SESSION:-}" ]; then
  for tool in pipewire wireplumber pw-play pw-record pw-link dbus-run-session sox; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  [ -e /usr/share/pipewire/pipewire.conf ] || { echo "SKIP: no /usr/share/pipewire/pipewire.conf"; exit 77; }
  ZOLT_IN_SESSION=1 dbus-run-session -- "$0" "$@"
  exit $?
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work/run LV2_PATH=$(dirname "$bundle_dir")
mkdir -p "$work/run" "$work/conf/pipewire.conf.d"
cp /usr/share/pipewire/pipewire.conf "$work/conf/"
cp "$source_dir/docs/pipewire-zolt.conf" "$work/conf/pipewire.conf.d/"
cat > "$work/conf/pipewire.conf.d/recorder.conf" <<'CONF'
context.properties = { default.clock.rate = 44100 }
context.objects = [
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = "recorder" media.class = Audio/Sink
               object.linger = true audio.position = [ FL FR ] priority.session = 10000 priority.driver = 10000 } }
]
CONF

wait_for() {  # a port name among pw-link's inputs, for up to 10 s
  for _ in $(seq 100); do
    pw-link -i 2>/dev/null | grep -q "$1" && return 0
    sleep 0.1
  done
  echo "FAIL: no port $1"; cat "$work/pw.log" "$work/wp.log"; exit 1
}

PIPEWIRE_CONFIG_DIR=$work/conf pipewire >"$work/pw.log" 2>&1 &
pids+=($!)
wireplumber >"$work/wp.log" 2>&1 &
pids+=($!)
wait_for "effect_input.zolt:playback_FL"
wait_for "recorder:playback_FL"

sox -n -r 44100 -b 16 -c 2 "$work/in.wav" synth 4 sine 1000 sine 1000 remix 1v0.3,2v0 2v0.3 \
  && sox -n -r 44100 -b 16 -c 2 "$work/side.wav" synth 4 sine 440 remix 1v0.3 0 \
  && sox -m "$work/in.wav" "$work/side.wav" "$work/music.wav" || { echo "FAIL: sox"; exit 1; }
pw-record --target recorder -P '{ stream.capture.sink = true }' "$work/out.wav" &
record=$!
pids+=($record)
wait_for "pw-record:input_FL"
pw-play --target effect_input.zolt "$work/music.wav" || { echo "FAIL: pw-play"; exit 1; }
kill "$record"
wait "$record" 2>/dev/null

rms() { sox "$1" -n remix 1 sinc "$2" stat 2>&1 | awk '/RMS     amplitude/ { print $3 }'; }
centre=$(rms "$work/out.wav" 950-1050)
side=$(rms "$work/out.wav" 400-480)
inCentre=$(rms "$work/music.wav" 950-1050)
inSide=$(rms "$work/music.wav" 400-480)
echo "1 kHz centre / 440 Hz side, left channel: input $inCentre / $inSide, through the sink $centre / $side"
awk -v c="$centre" -v s="$side" -v is="$inSide" 'BEGIN { exit !(s > 0.2 * is && c < 0.05 * s) }' ||
  { echo "FAIL: the recording through the sink still holds the centre, or lost the side"; exit 1; }
echo "the sink removes the centre"
