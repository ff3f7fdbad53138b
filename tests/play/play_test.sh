#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tarnview-cli encode --play against a private PulseAudio server: what reaches the sound card
# must decode. Also the two refusals (no server, an output device that does not exist), and
# plays stopped by SIGINT one after another: each must end at once with status 130 and no
# other message. Starting and ending a play is where the sound client's threads once crashed
# the program at exit.
# Usage: play_test.sh TARNVIEW_CLI
set -u
cli=$1
for tool in pulseaudio pactl parecord; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
pulse_pid='' record_pid=''
cleanup() {
  [ -n "$record_pid" ] && kill "$record_pid" 2>/dev/null
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../live_helpers.sh
. "$(dirname "$0")/../live_helpers.sh"

mkdir -m 700 "$work/run" "$work/home"
export XDG_RUNTIME_DIR="$work/run" PULSE_RUNTIME_PATH="$work/run/pulse" HOME="$work/home"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE
printf 'autospawn = no\n' >"$work/client.conf"
export PULSE_CLIENTCONFIG="$work/client.conf"

"$cli" encode --test-picture smooth --frames 1 --play >"$work/no-server.log" 2>&1
status=$?
[ "$status" -eq 2 ] || fail "no server: exit status $status"
grep -q 'no audio output device found' "$work/no-server.log" || fail "no server: $(cat "$work/no-server.log")"

cat >"$work/server.pa" <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=transmitter rate=8000 channels=1 format=s16le sink_properties=device.description=Transmitter
set-default-sink transmitter
PA
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no -F "$work/server.pa" \
  >"$work/pulse.log" 2>&1 &
pulse_pid=$!
wait_for 60 pactl info >/dev/null 2>&1 || fail "PulseAudio did not start"

"$cli" encode --test-picture smooth --frames 1 --play --device nosuch >"$work/bad.log" 2>&1
status=$?
[ "$status" -eq 2 ] || fail "unknown device: exit status $status"
grep -q "output device 'nosuch' not found" "$work/bad.log" || fail "unknown device: $(cat "$work/bad.log")"

# Each player is stopped while it plays, not while it starts: its own stream must be on the
# server first. The sink by its name here; the played signal below finds it by its description.
for run in 1 2 3 4 5; do
  "$cli" encode --test-picture smooth --frames 1 --play --device transmitter \
    >"$work/stopped-$run.log" 2>&1 &
  player=$!
  playing() { pactl list sink-inputs 2>/dev/null | grep -q "application.process.id = \"$player\""; }
  wait_for 60 playing || fail "SIGINT $run: never started playing"
  kill -INT "$player"
  asked=$(date +%s%N)
  wait "$player"
  status=$?
  took_ms=$((($(date +%s%N) - asked) / 1000000))
  [ "$status" -eq 130 ] || fail "SIGINT $run: exit status $status: $(cat "$work/stopped-$run.log")"
  [ "$(cat "$work/stopped-$run.log")" = "tarnview-cli: interrupted (SIGINT)" ] ||
    fail "SIGINT $run: $(cat "$work/stopped-$run.log")"
  # Stopping drops what the server still holds instead of playing the frame out (9.8 s): a
  # player that ends only after that long did not stop when asked, however loaded the machine.
  [ "$took_ms" -lt 9792 ] || fail "SIGINT $run: played on for $took_ms ms after SIGINT"
done

# The recorder's stream is connected before the transmission starts, and stopped only once its
# file holds the whole transmission and three seconds more (parecord writes what the server hands
# it in pieces of up to about two seconds): a busy machine that starts parecord slowly or writes
# late loses nothing. The null sink's monitor goes on with silence after the transmission.
"$cli" encode --test-picture smooth --frames 1 -o "$work/sent.wav" 2>/dev/null || fail "encode to a file"
sent_bytes=$(stat -c %s "$work/sent.wav")
parecord --device=transmitter.monitor --rate=8000 --channels=1 --format=s16le \
  --file-format=wav "$work/captured.wav" &
record_pid=$!
recording() { [ -n "$(pactl list short source-outputs 2>/dev/null)" ]; }
wait_for 60 recording || fail "parecord did not start recording"
captured_bytes() { stat -c %s "$work/captured.wav" 2>/dev/null || echo 0; }
before=$(captured_bytes)
"$cli" encode --test-picture smooth --frames 1 --play --device Transmitter || fail "playing failed"
wanted=$((before + sent_bytes + 3 * 16000))
captured_all() { [ "$(captured_bytes)" -ge "$wanted" ]; }
wait_for 60 captured_all ||
  fail "the sound card did not get the whole transmission: $(captured_bytes) bytes recorded, not $wanted"
kill "$record_pid"; wait "$record_pid" 2>/dev/null; record_pid=''

"$cli" decode "$work/captured.wav" --trace >"$work/trace.jsonl" 2>/dev/null || fail "decode failed"
trusted=$(grep -c -E '"agreementCount":(7[2-8])' "$work/trace.jsonl")
echo "packets decoded: $(wc -l <"$work/trace.jsonl"), trusted alignments: $trusted"
[ "$trusted" -ge 25 ] || fail "the played signal did not decode"
echo "ok: encode --play reaches the sound card and decodes"
