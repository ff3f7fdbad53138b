#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tarnview-cli receive --sdr without radio hardware: SoapySDR's audio module reads stereo IQ
# (I left, Q right) from a private PulseAudio server, into which the transmitter's audio is
# played as a single-sideband signal. The pictures the audio path keeps; then the sound server
# stopped mid-run, as a radio unplugged, ending in one line, exit status 2 and whole records.
# list-sdr lists the device; a device that does not exist is one line and exit status 2.
# Usage: soapy_audio_test.sh TARNVIEW_CLI RADIO_TOOL STATION_TOOL
set -u
cli=$1 tool=$2 station=$3
for program in pulseaudio pactl pacat sox SoapySDRUtil; do
  command -v "$program" >/dev/null || { echo "skip: $program is not installed"; exit 77; }
done
SoapySDRUtil --info 2>/dev/null | grep -q 'factories.*\baudio\b' ||
  { echo "skip: SoapySDR's audio module (soapysdr-module-audio) is not installed"; exit 77; }
if "$cli" list-sdr 2>&1 | grep -q 'this build has no SoapySDR support'; then
  echo "skip: this build has no SoapySDR support"
  exit 77
fi
work=$(mktemp -d)
pulse_pid='' receive_pid='' play_pid=''
cleanup() {
  for pid in "$play_pid" "$receive_pid" "$pulse_pid"; do
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../live_helpers.sh
. "$(dirname "$0")/../live_helpers.sh"
cd "$work" || exit 1

record_bytes=196616
dial=14230000
rate=192000  # the audio module's rate nearest the receiver's preferred one

"$cli" receive --sdr driver=no-such-radio --frequency "$dial" --record-dir none 2>absent.log </dev/null
status=$?
[ "$status" -eq 2 ] || fail "no device: exit status $status: $(cat absent.log)"
[ "$(cat absent.log)" = "tarnview-cli: SoapySDR driver=no-such-radio: no such device (tarnview-cli list-sdr lists those attached)" ] ||
  fail "no device: $(cat absent.log)"
[ ! -e none ] || fail "no device: the recording folder was left behind"

"$cli" encode --test-picture smooth -o sig.wav --frames 2 --start-packet 3 2>/dev/null ||
  fail "encode"
sox sig.wav -t raw -e signed -b 16 -c 1 -L sig.raw || fail "sox to raw"
"$cli" decode sig.wav --record reference.tv 2>/dev/null || fail "decode of the audio"
reference_frames=$(($(stat -c %s reference.tv) / record_bytes))

mkdir -m 700 -p run home
export XDG_RUNTIME_DIR="$work/run" PULSE_RUNTIME_PATH="$work/run/pulse" HOME="$work/home"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE
printf 'autospawn = no\n' >client.conf
export PULSE_CLIENTCONFIG="$work/client.conf"
cat >server.pa <<PA
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=radio rate=$rate channels=2 format=s16le
set-default-sink radio
set-default-source radio.monitor
PA
# No sound server runs yet: the audio libraries behind SoapySDR print pages of their own while
# they look for devices. Only our one line is shown; theirs come with --verbose.
"$cli" list-sdr >none.txt 2>none.log </dev/null
status=$?
[ "$status" -eq 2 ] || fail "list-sdr without a device: exit status $status: $(cat none.log)"
if [ "$(wc -l <none.log)" -ne 1 ] ||
  ! grep -q '^tarnview-cli: list-sdr: SoapySDR found no device' none.log; then
  fail "list-sdr without a device: $(cat none.log)"
fi
"$cli" --verbose list-sdr >/dev/null 2>verbose.log </dev/null
[ "$(wc -l <verbose.log)" -gt 1 ] || fail "list-sdr --verbose kept the libraries' words: $(cat verbose.log)"

pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no -F server.pa \
  >pulse.log 2>&1 &
pulse_pid=$!
wait_for 60 pactl info >/dev/null 2>&1 || fail "PulseAudio did not start"

"$cli" list-sdr >list.txt 2>list.log || fail "list-sdr: $(cat list.log)"
grep -q "^audio	Monitor of .*	--sdr '.*driver=audio.*'$" list.txt || fail "list-sdr: $(cat list.txt)"

mkdir rec
"$cli" receive --sdr driver=audio,chan=stereo_iq --frequency "$dial" --record-dir rec \
  </dev/null 2>receive.log &
receive_pid=$!
wait_for 60 grep -q 'listening to\|SoapySDR' receive.log || fail "no start-up: $(cat receive.log)"
line=$(grep 'listening to' receive.log) || fail "start-up: $(cat receive.log)"
centre=$(sed -n 's/.*(the radio at \([0-9]*\)\.000 kHz, \([0-9]*\) samples\/s).*/\1/p' <<<"$line")
[ "$(sed -n 's/.* \([0-9]*\) samples\/s).*/\1/p' <<<"$line")" = "$rate" ] ||
  fail "the radio's rate is not $rate: $line"
"$tool" iq sig.raw "$rate" $((dial - centre * 1000)) usb iq.raw || fail "radio_tool iq"
pacat --raw --rate="$rate" --channels=2 --format=s16le --device=radio iq.raw 2>play.log &
play_pid=$!
wait_for 90 grep -q " frame $reference_frames:" receive.log ||
  fail "not $reference_frames frames from the audio module: $(cat receive.log)"
wait "$play_pid"
play_pid=''

# The radio goes away mid-run.
kill -TERM "$pulse_pid"
wait "$pulse_pid" 2>/dev/null
pulse_pid=''
start=$SECONDS
wait "$receive_pid"
status=$?
receive_pid=''
[ "$status" -eq 2 ] || fail "sound server stopped: exit status $status: $(cat receive.log)"
((SECONDS - start <= 20)) || fail "sound server stopped: $((SECONDS - start)) s to notice"
# The audio library's complaints about its lost server come from another thread, a piece at a
# time, so our one line may start in the middle of one of theirs.
last=$(grep -o 'tarnview-cli: receive: SoapySDR .*' receive.log | tail -1)
# The radio went away in the middle of a frame of silence, which is kept as far as it came.
kept=$((reference_frames + 1))
grep -q "SoapySDR driver=audio,chan=stereo_iq: .*; after [0-9]* packets kept $kept frames ($kept recorded in rec/NBTV_" <<<"$last" ||
  fail "sound server stopped: $last"
grep -q " frame $kept: .*, input stopped after packet " receive.log ||
  fail "sound server stopped: the frame in progress was not finished: $(cat receive.log)"
size=$(stat -c %s rec/NBTV_*.tv)
((size % record_bytes == 0)) || fail "recording of $size bytes"
"$station" psnr rec/NBTV_*.tv "$reference_frames" >psnr.txt || fail "psnr"
psnr=$(sed -n 's/.*last \([0-9.]*\) dB.*/\1/p' psnr.txt)
awk -v p="$psnr" 'BEGIN { exit !(p >= 25) }' || fail "PSNR $psnr dB"
echo "audio module at $rate samples/s: $reference_frames frames, last $psnr dB; $last"
echo "ok: no device, list-sdr, pictures through SoapySDR's audio module, the radio lost mid-run"
