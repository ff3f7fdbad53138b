#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tarnview-cli receive --rtl-tcp against a fake rtl_tcp server that serves the transmitter's
# audio as a dongle would, at the rate and frequency it was asked for: the pictures the audio
# path keeps, in both sidebands, with the commands asked for; then servers that answer garbage,
# never greet, stall mid-frame, or are not there at all, each ending in one line, exit status 2
# and whole records; and tuning options with no radio to tune, refused.
# Usage: rtl_tcp_test.sh TARNVIEW_CLI RADIO_TOOL STATION_TOOL
set -u
cli=$1 tool=$2 station=$3
command -v sox >/dev/null || { echo "skip: sox is not installed"; exit 77; }
work=$(mktemp -d)
started=()  # every process the test starts, ended at exit
cleanup() {
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../live_helpers.sh
. "$(dirname "$0")/../live_helpers.sh"
cd "$work" || exit 1

record_bytes=196616
dial=14230000
"$cli" encode --test-picture smooth -o sig.wav --frames 3 --start-packet 3 2>/dev/null ||
  fail "encode"
sox sig.wav -t raw -e signed -b 16 -c 1 -L sig.raw || fail "sox to raw"
"$cli" decode sig.wav --record reference.tv 2>/dev/null || fail "decode of the audio"
reference_frames=$(($(stat -c %s reference.tv) / record_bytes))
[ "$reference_frames" -ge 2 ] || fail "the reference holds $reference_frames frames"

# start_server NAME BEHAVIOUR SIDEBAND: a fake server for one client; sets port.
start_server() {
  "$tool" rtl-tcp sig.raw "$dial" "$3" "$2" "$1.port" "$1.commands" 2>"$1-server.log" &
  started+=("$!")
  wait_for 60 test -s "$1.port" || fail "$1: the fake server did not start"
  port=$(cat "$1.port")
}

# A recording of whole records only, or none at all.
whole_records() {
  local file size
  for file in "$1"/NBTV_*.tv; do
    [ -e "$file" ] || continue
    size=$(stat -c %s "$file")
    [ $((size % record_bytes)) -eq 0 ] || fail "$file: $size bytes is not whole records"
  done
}

# Pictures: the transmission in each sideband, with every setting the client sends. The server
# closes once it has served the transmission, which ends the run with one line, exit status 2.
#   name  sideband  expected commands (code value; ';' between)  options
picture_cases=(
  "upper usb 9 0;2 240000;5 3;1 14200000;3 1;4 297;8 0 --ppm 3 --gain 29.7"
  "lower lsb 9 2;2 240000;5 -2;1 14260000;3 0;8 0 --ppm -2 --gain auto --direct-sampling 2"
)
for row in "${picture_cases[@]}"; do
  read -r name sideband rest <<<"$row"
  expected=${rest%% --*}
  read -r -a options <<<"--${rest#* --}"
  start_server "$name" serve "$sideband"
  timeout 120 "$cli" receive --rtl-tcp "127.0.0.1:$port" --frequency "$dial" --mode "$sideband" \
    "${options[@]}" --record-dir "$name" 2>"$name.log" </dev/null
  status=$?
  [ "$status" -eq 2 ] || fail "$name: exit status $status: $(cat "$name.log")"
  grep -q "listening to rtl_tcp 127.0.0.1:$port at 14230.000 kHz ${sideband^^} (the radio at " "$name.log" ||
    fail "$name: start-up line: $(head -1 "$name.log")"
  # The server closes in the middle of a frame: that frame is kept as far as it came, as a
  # quiet input's is.
  kept=$((reference_frames + 1))
  tail -1 "$name.log" | grep -q "rtl_tcp 127.0.0.1:$port: the server closed the connection; after [0-9]* packets kept $kept frames ($kept recorded in $name/NBTV_" ||
    fail "$name: $(tail -1 "$name.log") ($kept frames expected)"
  grep -q " frame $kept: .*, input stopped after packet " "$name.log" ||
    fail "$name: the frame in progress was not finished: $(cat "$name.log")"
  whole_records "$name"
  "$station" psnr "$name"/NBTV_*.tv "$reference_frames" >"$name.psnr" || fail "$name: psnr"
  psnr=$(sed -n 's/.*last \([0-9.]*\) dB.*/\1/p' "$name.psnr")
  awk -v p="$psnr" 'BEGIN { exit !(p >= 25) }' || fail "$name: PSNR $psnr dB"
  [ "$(tr '\n' ';' <"$name.commands")" = "$expected;" ] ||
    fail "$name: commands $(tr '\n' ';' <"$name.commands"), not $expected"
  echo "$sideband: $reference_frames whole frames and one finished early, the last whole $psnr dB"
done

# Faults, side by side since each waits out the 5 s timeout or less: the one line each ends
# with, and how long it took (a hang would show here rather than in ctest's timeout).
#   name  behaviour  the end of the last line
fault_cases=(
  "garbage garbage not an rtl_tcp server (it began with 48 54 54 50 instead of \"RTL0\")"
  "mute mute no rtl_tcp greeting within 5 s"
  "stall stall no samples for 5 s"
  "trickle trickle no samples for 5 s"
)
pids=()
for row in "${fault_cases[@]}"; do
  read -r name behaviour _ <<<"$row"
  start_server "$name" "$behaviour" usb
  { start=$SECONDS
    timeout 60 "$cli" receive --rtl-tcp "127.0.0.1:$port" --frequency "$dial" \
      --record-dir "$name" 2>"$name.log" </dev/null
    echo "$? $((SECONDS - start))" >"$name.status"; } &
  pids+=("$!")
  started+=("$!")
done
wait "${pids[@]}"
for row in "${fault_cases[@]}"; do
  read -r name behaviour ending <<<"$row"
  read -r status seconds <"$name.status"
  [ "$status" -eq 2 ] || fail "$name: exit status $status: $(cat "$name.log")"
  [ "$seconds" -le 20 ] || fail "$name: took $seconds s"
  port=$(cat "$name.port")
  [ "$(grep -c "rtl_tcp 127.0.0.1:$port: " "$name.log")" -eq 1 ] || fail "$name: $(cat "$name.log")"
  tail -1 "$name.log" | grep -qF "rtl_tcp 127.0.0.1:$port: $ending; after " ||
    fail "$name: $(tail -1 "$name.log")"
  whole_records "$name"
done
# The stall came in the second frame: the first is kept, and the second finished as far as it
# came when the input went quiet, before the timeout.
grep -q ' frame 2: .*, input stopped after packet ' stall.log || fail "stall: $(cat stall.log)"
grep -q 'kept 2 frames (2 recorded in stall/NBTV_' stall.log || fail "stall: $(tail -1 stall.log)"

# Nobody listening: the garbage server's port, now closed.
port=$(cat garbage.port)
timeout 60 "$cli" receive --rtl-tcp "127.0.0.1:$port" --frequency "$dial" 2>refused.log </dev/null
status=$?
[ "$status" -eq 2 ] || fail "refused: exit status $status: $(cat refused.log)"
tail -1 refused.log | grep -q "rtl_tcp 127.0.0.1:$port: connection refused; after 0 packets kept 0 frames" ||
  fail "refused: $(cat refused.log)"

# Tuning options without anything to tune or demodulate are refused before anything starts.
#   option value  the one line
misplaced_cases=(
  "--frequency 14230000 --frequency: only a radio input (--rtl-tcp or --sdr) is tuned"
  "--gain 20 --gain: only a radio input (--rtl-tcp or --sdr) is tuned"
  "--mode lsb --mode lsb: only a radio input (--rtl-tcp or --sdr) or --iq is demodulated"
)
for row in "${misplaced_cases[@]}"; do
  read -r option value says <<<"$row"
  timeout 10 "$cli" receive --udp 127.0.0.1:0 "$option" "$value" 2>misplaced.log </dev/null
  status=$?
  [ "$status" -eq 2 ] || fail "$option alone: exit status $status: $(cat misplaced.log)"
  if [ "$(wc -l <misplaced.log)" -ne 1 ] || ! grep -qF -- "$says" misplaced.log; then
    fail "$option alone: $(cat misplaced.log)"
  fi
done
echo "ok: pictures in both sidebands with the commands asked for; garbage, silence, a stall, refusal; tuning without a radio"
