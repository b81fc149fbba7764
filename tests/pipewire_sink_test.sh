#!/usr/bin/env bash
# The sound server's virtual sink of docs/pipewire-zolt.conf, headless: a private PipeWire
# (the system's pipewire.conf with the shipped file in its pipewire.conf.d) and WirePlumber
# on a private D-Bus session; a null sink records what the filter plays. pw-play sends a
# centre tone at 1 kHz beside a 440 Hz tone in the left channel alone to the sink "Zolt
# karaoke"; the recording keeps the 440 Hz tone and has lost the centre.
# Nothing of the machine's own sound set-up takes part: WirePlumber reads its configuration and
# keeps its state under the test's directory and watches no devices, so the test runs alike on
# a desktop, in a container and in a chroot without systemd (where WirePlumber's Bluetooth
# monitor would load its logind module, fail to start it and quit).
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
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
export LV2_PATH=$(dirname "$bundle_dir")
mkdir -p "$work/run" "$work/conf/pipewire.conf.d" "$work/config/wireplumber/main.lua.d" \
  "$work/config/wireplumber/bluetooth.lua.d" "$work/config/wireplumber/wireplumber.conf.d"
# After the packaged 50-*-config files have enabled the monitors, before 90-enable-all starts
# them (the Lua configuration), and the same for the profile-based configuration.
cat > "$work/config/wireplumber/main.lua.d/80-no-devices.lua" <<'LUA'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
LUA
echo 'bluez_monitor.enabled = false' > "$work/config/wireplumber/bluetooth.lua.d/80-no-devices.lua"
cat > "$work/config/wireplumber/wireplumber.conf.d/80-no-devices.conf" <<'CONF'
wireplumber.profiles = {
  main = { monitor.alsa = disabled, monitor.v4l2 = disabled, monitor.libcamera = disabled, monitor.bluez = disabled }
}
CONF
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

fail() { echo "FAIL: $*"; echo "--- pipewire"; cat "$work/pw.log"; echo "--- wireplumber"; cat "$work/wp.log"; exit 1; }
# Until COMMAND... succeeds. A loaded machine (the suite runs in parallel) may take long to
# start the servers, so the wait is generous, but it ends at once when one of them has quit.
wait_until() {
  local what=$1 deadline=$((SECONDS + 60)) p
  shift
  until "$@" 2>/dev/null; do
    for p in "${servers[@]}"; do
      kill -0 "$p" 2>/dev/null || fail "the sound server or its session manager quit before $what"
    done
    [ "$SECONDS" -lt "$deadline" ] || fail "no $what within 60 s"
    sleep 0.1
  done
}
port_listed() { pw-link -i | grep -qx -- "$1"; }
linked() {  # the output port $1 to the input port $2
  pw-link -l -o | awk -v f="$1" -v t="$2" '
    /^[^ \t]/ { port = $0 } port == f && $1 == "|->" && $2 == t { found = 1 } END { exit !found }'
}

servers=()
PIPEWIRE_CONFIG_DIR=$work/conf pipewire >"$work/pw.log" 2>&1 &
servers+=($!)
pids+=($!)
# WirePlumber quits when it finds no server to connect to.
wait_until "connection to the server" pw-link -i
wireplumber >"$work/wp.log" 2>&1 &
servers+=($!)
pids+=($!)
wait_until "port effect_input.zolt:playback_FL" port_listed effect_input.zolt:playback_FL
wait_until "port recorder:playback_FL" port_listed recorder:playback_FL

sox -n -r 44100 -b 16 -c 2 "$work/in.wav" synth 4 sine 1000 sine 1000 remix 1v0.3,2v0 2v0.3 \
  && sox -n -r 44100 -b 16 -c 2 "$work/side.wav" synth 4 sine 440 remix 1v0.3 0 \
  && sox -m "$work/in.wav" "$work/side.wav" "$work/music.wav" || fail "sox"
pw-record --target recorder -P '{ stream.capture.sink = true }' "$work/out.wav" &
record=$!
pids+=($record)
# Both links the recording depends on are made before anything plays.
wait_until "link to pw-record" linked recorder:monitor_FL pw-record:input_FL
wait_until "link from the sink to the recorder" linked effect_output.zolt:output_FL recorder:playback_FL
pw-play --target effect_input.zolt "$work/music.wav" || fail "pw-play"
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
