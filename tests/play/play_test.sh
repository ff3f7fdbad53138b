#!/usr/bin/env bash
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
fail() { echo "FAIL: $*"; exit 1; }

mkdir -m 700 -p "$work/run" "$work/home"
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
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.2; done
pactl info >/dev/null 2>&1 || fail "PulseAudio did not start"

"$cli" encode --test-picture smooth --frames 1 --play --device nosuch >"$work/bad.log" 2>&1
status=$?
[ "$status" -eq 2 ] || fail "unknown device: exit status $status"
grep -q "output device 'nosuch' not found" "$work/bad.log" || fail "unknown device: $(cat "$work/bad.log")"

# The sink by its name here; the played signal below finds it by its description.
for run in 1 2 3 4 5; do
  "$cli" encode --test-picture smooth --frames 1 --play --device transmitter \
    >"$work/stopped-$run.log" 2>&1 &
  player=$!
  # Stopped while it plays, not while it starts: its own stream must be on the server first.
  playing() { pactl list sink-inputs 2>/dev/null | grep -q "application.process.id = \"$player\""; }
  for _ in $(seq 100); do
    playing && break
    sleep 0.1
  done
  playing || fail "SIGINT $run: never started playing"
  sleep 0.3
  kill -INT "$player"
  asked=$(date +%s%N)
  wait "$player"
  status=$?
  # One packet is 0.3 s; the program has up to two in flight and drops them when stopped.
  took_ms=$((($(date +%s%N) - asked) / 1000000))
  [ "$status" -eq 130 ] || fail "SIGINT $run: exit status $status: $(cat "$work/stopped-$run.log")"
  [ "$(cat "$work/stopped-$run.log")" = "tarnview-cli: interrupted (SIGINT)" ] ||
    fail "SIGINT $run: $(cat "$work/stopped-$run.log")"
  [ "$took_ms" -lt 2000 ] || fail "SIGINT $run: took $took_ms ms to stop"
done

parecord --device=transmitter.monitor --rate=8000 --channels=1 --format=s16le \
  --file-format=wav "$work/captured.wav" &
record_pid=$!
sleep 0.5
"$cli" encode --test-picture smooth --frames 1 --play --device Transmitter || fail "playing failed"
sleep 0.5
kill "$record_pid"; wait "$record_pid" 2>/dev/null; record_pid=''

"$cli" decode "$work/captured.wav" --trace >"$work/trace.jsonl" 2>/dev/null || fail "decode failed"
trusted=$(grep -c -E '"agreementCount":(7[2-8])' "$work/trace.jsonl")
echo "packets decoded: $(wc -l <"$work/trace.jsonl"), trusted alignments: $trusted"
[ "$trusted" -ge 25 ] || fail "the played signal did not decode"
echo "ok: encode --play reaches the sound card and decodes"
