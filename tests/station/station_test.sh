#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tarnview-cli receive fed as a station is fed, and raw input at any rate.
#   station_test.sh pipe CLI TOOL   standard input at 48 kHz (receive and decode), an on-frame
#                                   program that fails, the progress line on a terminal and off it
#   station_test.sh udp CLI TOOL    socat sending 48 kHz datagrams faster than real time into a
#                                   gallery whose name starts with '-' and holds spaces, with an
#                                   on-frame program slower than the frames; SIGTERM in the middle
#                                   of a frame, a port in use
# The signal is made by `tarnview-cli encode` at 8000 Hz and converted to 48000 Hz by sox.
set -u
mode=$1 cli=$2 tool=$3
needed=(sox script)
[ "$mode" = udp ] && needed+=(socat)
for program in "${needed[@]}"; do
  command -v "$program" >/dev/null || { echo "skip: $program is not installed"; exit 77; }
done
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
poll_interval=0.05  # the receiver takes a second of audio in a few milliseconds
cd "$work" || exit 1

record_bytes=196616
"$cli" encode --test-picture smooth -o sig.wav --frames 4 --start-packet 3 2>/dev/null ||
  fail "encode"
sox sig.wav -r 48000 sig48.wav || fail "sox to 48 kHz"
sox sig48.wav -t raw -e signed -b 16 -c 1 -L sig48.raw || fail "sox to raw"
# What the same audio gives as a file: the reference every other input must match.
"$cli" decode sig48.wav --trace --record reference.tv >reference.jsonl 2>/dev/null ||
  fail "decode of the 48 kHz file"
reference_frames=$(($(stat -c %s reference.tv) / record_bytes))
[ "$reference_frames" -ge 3 ] || fail "the reference holds $reference_frames frames"

# The first N whole records of a recording equal the reference's.
same_records() {
  local file=$1 count=$2
  [ $(($(stat -c %s "$file") % record_bytes)) -eq 0 ] || fail "$file is not whole records"
  cmp -n $((count * record_bytes)) "$file" reference.tv >/dev/null ||
    fail "$file differs from decoding the same audio as a file"
}

if [ "$mode" = pipe ]; then
  # decode - --rate: exactly what the file gives.
  "$cli" decode - --rate 48000 --trace <sig48.raw >raw.jsonl 2>decode.log || fail "decode - --rate 48000: $(cat decode.log)"
  cmp -s raw.jsonl reference.jsonl || fail "decode - --rate 48000 differs from decoding the WAV"
  "$cli" decode - --rate 4000 <sig48.raw >/dev/null 2>rate.log
  status=$?
  [ "$status" -eq 2 ] || fail "--rate 4000: exit status $status"
  grep -q -- '--rate "4000": out of range (5000 to 768000 hertz)' rate.log || fail "--rate 4000: $(cat rate.log)"

  # receive -: the stream as it comes, to its end.
  "$cli" receive - --rate 48000 --record-dir rec <sig48.raw 2>receive.log
  status=$?
  [ "$status" -eq 0 ] || fail "receive -: exit status $status: $(cat receive.log)"
  head -1 receive.log | grep -q 'listening to standard input, raw s16le mono 48000 Hz' ||
    fail "receive -: start-up line: $(head -1 receive.log)"
  lines=$(grep -c ' frame [0-9]*: carrier 1500.00 Hz, clock correction +0.00 ppm, agreement ' receive.log)
  [ "$lines" -eq "$reference_frames" ] || fail "receive -: $lines status lines, not $reference_frames"
  same_records rec/NBTV_*.tv "$reference_frames"
  "$cli" receive - --quiet <sig48.raw 2>quiet.log || fail "receive - --quiet"
  ! grep -q ' frame 1:' quiet.log || fail "--quiet still prints status lines"

  # An on-frame program that fails: logged for every picture, reception goes on to the end.
  cat >failing.sh <<FAILING
#!/bin/sh
echo "\$1" >>"$work/failing.txt"
exit 3
FAILING
  chmod +x failing.sh
  "$cli" receive - --rate 48000 --gallery pictures --on-frame ./failing.sh <sig48.raw 2>failing.log
  status=$?
  [ "$status" -eq 0 ] || fail "a failing on-frame program: exit status $status: $(cat failing.log)"
  ran=$(wc -l <failing.txt)
  failed=$(grep -c 'on-frame program ./failing.sh failed for .*: exit status 3' failing.log)
  skipped=$(grep -c 'skipped' failing.log)
  [[ $ran -ge 1 && $ran -eq $failed && $((ran + skipped)) -eq $reference_frames ]] ||
    fail "failing program: $ran runs, $failed failures logged, $skipped skipped: $(cat failing.log)"
  [ "$(find pictures -name 'tarnview-*.png' | wc -l)" -eq "$reference_frames" ] ||
    fail "the gallery lacks pictures after a failing program"

  # The progress line: on a terminal, rewritten in place; into a file, nothing but the result.
  "$cli" encode --test-picture smooth -o long.wav --frames 62 2>/dev/null || fail "encode long"
  # The line is redrawn at most four times a second, and an idle machine decodes the whole file
  # in less than a second: the file comes through a pipe that holds its second half back for
  # longer than that interval, so that the decoder is still at work when the interval is over.
  mkfifo long-pipe.wav
  { head -c 5000000 long.wav && sleep 0.5 && tail -c +5000001 long.wav; } >long-pipe.wav &
  started+=("$!")  # blocked for good if the decoder never opens the pipe
  script -qec "'$cli' decode long-pipe.wav" /dev/null >terminal.txt || fail "decode on a terminal"
  grep -aqE $'\rtarnview-cli: decode: [0-9]+ %, [0-9]+ x real time, [0-9]+:[0-9]{2} left\033\\[K' terminal.txt ||
    fail "no progress line on a terminal: $(od -c terminal.txt | head)"
  grep -aq 'long-pipe.wav: 1984 packets, 62 frames' terminal.txt || fail "no final line on a terminal"
  "$cli" decode long.wav 2>plain.log || fail "decode long.wav"
  [ "$(cat plain.log)" = "tarnview-cli: long.wav: 1984 packets, 62 frames" ] ||
    fail "progress without a terminal: $(od -c plain.log | head)"
  echo "ok: raw standard input at 48 kHz, receive -, a failing on-frame program, the progress line"
  exit 0
fi

# Starts a receiver listening on a free port with the given options; sets pid and port.
start_receiver() {
  local log=$1
  shift
  "$cli" receive --udp 0 --rate 48000 "$@" 2>"$log" </dev/null &
  pid=$!
  started+=("$pid")
  port=''
  listening() {
    port=$(sed -n 's/.*listening to UDP 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$log")
    [ -n "$port" ] || ! kill -0 "$pid" 2>/dev/null
  }
  wait_for 60 listening || fail "the receiver neither listened nor ended: $(cat "$log")"
  [ -n "$port" ] || fail "the receiver did not start: $(cat "$log")"
}

# True once the receiver has taken every datagram sent to it: its socket's receive queue, as the
# kernel's table of UDP sockets shows it, is empty.
drained() {
  local queue
  queue=$(awk -v socket="0100007F:$(printf '%04X' "$port")" \
    '$2 == socket { split($5, queues, ":"); print queues[2] }' /proc/net/udp)
  [ -n "$queue" ] && [ $((16#$queue)) -eq 0 ]
}

# Sends seconds FROM..TO of the 48 kHz signal with socat, faster than real time: each second of
# audio as soon as the receiver has taken the one before. A socket queue that overflowed would
# drop datagrams, and the frames with them, on a machine too busy to give the receiver its turn
# in time; waiting for the queue keeps every datagram however slow the machine, so that any
# drop is the receiver's fault and the test says so. After each second, the command in
# $after_each_second runs. A radio stays on the air after the transmission: two seconds of
# silence follow it, so the receiver's last block fills.
head -c 192000 /dev/zero >silence.raw
cat sig48.raw silence.raw | split -b 96000 -d -a 3 - second.
send() {
  local from=$1 to=$2
  for ((s = from; s < to; s++)); do
    local chunk
    chunk=$(printf 'second.%03d' "$s")
    [ -f "$chunk" ] || break
    wait_for 60 drained || fail "the receiver took no datagrams for a minute"
    socat -u -b 1920 "OPEN:$chunk" "UDP-SENDTO:127.0.0.1:$port" || fail "socat"
    ${after_each_second:-}
  done
}

stop_receiver() {
  kill -TERM "$pid"
  wait "$pid"
  status=$?
}

at_least_25() {
  local psnr
  psnr=$(sed -n 's/.*last \([0-9.]*\) dB.*/\1/p' "$1")
  awk -v p="$psnr" 'BEGIN { exit !(p >= 25) }' || fail "$2: PSNR $psnr dB: $(cat "$1")"
}

# The whole transmission: every frame as the file gives it, in the recording and the gallery.
# The on-frame program runs until the test lets it end: pictures that come while it runs are
# skipped, never run beside it. The first picture's run is held until the second picture has
# been skipped, then let go; the third picture finds the program ended and runs it again, and
# that run is held to the end, so every later picture is skipped.
cat >slow.sh <<SLOW
#!/bin/sh
[ -e "$work/running" ] && echo "overlap with \$1" >>"$work/slow.txt"
touch "$work/running"
echo \$\$ >"$work/slow.pid"
[ -f "\$1" ] && echo "picture \$1" >>"$work/slow.txt"
until [ -e "$work/release" ]; do sleep 0.05; done
rm -f "$work/release" "$work/running"
SLOW
chmod +x slow.sh
# The held run has ended once its process is gone or a zombie left for the receiver to reap.
slow_run_ended() {
  local state
  [ ! -e release ] || return 1
  state=$(sed 's/.*) //' "/proc/$(cat slow.pid)/stat" 2>/dev/null | cut -c1)
  [ -z "$state" ] || [ "$state" = Z ]
}
released=''
release_after_a_skip() {
  [ -z "$released" ] && grep -q 'is still running for .*; skipped ' whole.log || return 0
  touch release
  wait_for 60 slow_run_ended || fail "the on-frame program did not end when let go"
  released=yes
}
hook_outcomes() { echo $(($(grep -c '^picture ' slow.txt) + $(grep -c '; skipped ' whole.log))); }
every_frame_handled() {
  grep -q -- " frame $reference_frames:" whole.log && [ "$(hook_outcomes)" -ge "$reference_frames" ]
}
mkdir rec
gallery='-station pictures'
start_receiver whole.log --record-dir rec "--gallery=$gallery" --on-frame "$work/slow.sh"
after_each_second=release_after_a_skip send 0 100
wait_for 120 every_frame_handled ||
  fail "$(hook_outcomes) of $reference_frames frames handled: $(cat slow.txt whole.log)"
stop_receiver
[ "$status" -eq 0 ] || fail "SIGTERM after the transmission: exit status $status"
grep -q "interrupted (SIGTERM) after [0-9]* packets; $reference_frames frames\? ($reference_frames recorded" whole.log ||
  fail "no closing line: $(tail -1 whole.log)"
! grep -q 'so far: \|dropped' whole.log || fail "input lost: $(cat whole.log)"
same_records rec/NBTV_*.tv "$reference_frames"
"$tool" psnr rec/NBTV_*.tv >psnr.txt || fail "psnr"
at_least_25 psnr.txt "the recording"
echo "UDP at 48 kHz, recording: $(cat psnr.txt)"

for file in latest.png frames.json index.html; do
  [ -s "./$gallery/$file" ] || fail "the gallery has no $file"
done
[ "$(find "./$gallery" -name 'tarnview-*.png' | wc -l)" -eq "$reference_frames" ] ||
  fail "the gallery holds $(ls -- "$gallery")"
[ "$(grep -c '"file": "tarnview-' "./$gallery/frames.json")" -eq "$reference_frames" ] ||
  fail "frames.json: $(cat "./$gallery/frames.json")"
newest=$(sed -n 's/.*"file": "\(tarnview-[^"]*\)".*/\1/p' "./$gallery/frames.json" | head -1)
cmp -s "./$gallery/latest.png" "./$gallery/$newest" || fail "latest.png is not the newest picture $newest"
grep -q "$newest" "./$gallery/index.html" || fail "index.html does not show $newest"
"$tool" psnr-png "./$gallery/latest.png" >psnr-png.txt || fail "psnr of latest.png"
at_least_25 psnr-png.txt "latest.png"
echo "UDP at 48 kHz, latest.png: $(cat psnr-png.txt)"

! grep -q overlap slow.txt || fail "on-frame runs overlapped: $(cat slow.txt)"
ran=$(grep -c "^picture $work/$gallery/tarnview-" slow.txt)
skipped=$(grep -c 'is still running for .*; skipped ' whole.log)
[[ $ran -eq 2 && $skipped -eq $((reference_frames - 2)) ]] ||
  fail "slow program: $ran runs and $skipped skipped for $reference_frames frames: $(cat slow.txt whole.log)"

# SIGTERM halfway through the second frame: exit 0, the first frame recorded whole.
mkdir cut
start_receiver cut.log --record-dir cut
after_each_second='' send 0 15
wait_for 60 grep -q ' frame 1:' cut.log || fail "no first frame: $(cat cut.log)"
stop_receiver
[ "$status" -eq 0 ] || fail "SIGTERM mid-frame: exit status $status"
size=$(stat -c %s cut/NBTV_*.tv)
[ "$size" -eq "$record_bytes" ] || fail "SIGTERM mid-frame: recording of $size bytes"
same_records cut/NBTV_*.tv 1
! grep -q ' frame 2:' cut.log || fail "a second frame after 15 s"

# A port in use: one line naming it, exit 2.
start_receiver holder.log
"$cli" receive --udp "$port" 2>busy.log </dev/null
status=$?
[ "$status" -eq 2 ] || fail "port in use: exit status $status"
[ "$(wc -l <busy.log)" -eq 1 ] || fail "port in use: $(cat busy.log)"
grep -q "UDP 127.0.0.1:$port: cannot listen (Address already in use)" busy.log ||
  fail "port in use: $(cat busy.log)"
stop_receiver
echo "ok: UDP reception into a gallery with an on-frame program, SIGTERM mid-frame, a port in use"
