#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `tarnview-cli export FILE.tv --video OUT` end to end. A picture is sent through our
# transmitter and a channel with noise, received and recorded as 20 frames, then exported:
#   formats  to .mp4, .webm and .gif, in real time and as a time-lapse: ffprobe finds 20
#            frames, each lasting its 9.792 s (or 1/40 of it), and every frame taken from the
#            video matches the recording's own (compare_frames.py says how closely);
#   errors   the failures a user can cause, each one line, exit status 2 and no file left, and
#            an interrupted export (130, no file);
#   browser  the MP4 and WebM videos played in headless Chromium.
# usage: video_test.sh TARNVIEW_CLI formats|errors|browser
set -uo pipefail

cli=$(realpath "$1") part=$2
here=$(cd "$(dirname "$0")" && pwd)
readonly skip=77 frames=20 record_bytes=196616

need() {
  command -v "$1" >/dev/null ||
    { echo "SKIP: $1 is not installed (scripts/install-deps installs it)"; exit $skip; }
}
need ffmpeg
need ffprobe
need python3

# shellcheck source=../live_helpers.sh
. "$here/../live_helpers.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnview-video.XXXXXX")
server_pid='' browser_pid=''
cleanup() {
  stop "$browser_pid"
  stop "$server_pid"
  rm -rf "$work"
}
trap cleanup EXIT

# A test picture with colour, edges and text, sent, received with noise at 25 dB SNR and
# recorded; the recording's frames as `export --png` writes them.
make_recording() {
  ffmpeg -v error -f lavfi -i testsrc2=size=128x96 -frames:v 1 "$work/sent.png" ||
    fail "ffmpeg could not make the picture to send"
  "$cli" encode "$work/sent.png" --frames $frames --start-packet 3 -o "$work/signal.wav" \
    >>"$work/cli.log" 2>&1 || fail "encode failed"
  "$cli" simulate "$work/signal.wav" -o "$work/received.wav" --snr 25 >>"$work/cli.log" 2>&1 ||
    fail "simulate failed"
  "$cli" decode "$work/received.wav" --record "$work/rec.tv" >>"$work/cli.log" 2>&1 ||
    fail "decode failed"
  [ "$(stat -c %s "$work/rec.tv")" -eq $((frames * record_bytes)) ] ||
    fail "the recording does not hold $frames frames"
  "$cli" export "$work/rec.tv" --png "$work/tv" >>"$work/cli.log" 2>&1 || fail "export --png failed"
}

# check_stream FILE CODEC PIXELS: one video stream of 512 x 384 (the 128 x 96 picture × 4).
check_stream() {
  local got
  got=$(ffprobe -v error -select_streams v -show_entries stream=codec_name,width,height,pix_fmt \
    -of csv=p=0 "$1")
  [ "$got" = "$2,512,384,$3" ] || fail "$(basename "$1"): stream $got instead of $2,512,384,$3"
}

# check_timing FILE SECONDS TOLERANCE: ffprobe finds $frames frames, the first at 0, each
# lasting SECONDS until the next or, for the last, the end of the file.
check_timing() {
  local file=$1 step=$2 tolerance=$3 duration verdict
  ffprobe -v error -select_streams v -show_entries frame=best_effort_timestamp_time \
    -of csv=p=0 "$file" >"$work/starts.txt" || fail "ffprobe cannot read $file"
  # Only the stamps: ffprobe adds a line for a frame's side data.
  grep -E '^[0-9.]+,?$' "$work/starts.txt" | tr -d , >"$work/stamps.txt"
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
  verdict=$(awk -v step="$step" -v tolerance="$tolerance" -v duration="$duration" \
    -v frames=$frames '
    { start[NR - 1] = $1 }
    END {
      if (NR != frames) { print NR " frames instead of " frames; exit }
      if (start[0] != 0) { print "the first frame starts at " start[0]; exit }
      for (i = 0; i < NR; i++) {
        lasts = (i + 1 < NR ? start[i + 1] : duration) - start[i]
        if (lasts - step > tolerance || step - lasts > tolerance) {
          print "frame " i + 1 " lasts " lasts " s instead of " step; exit
        }
      }
      print "ok " NR " frames of " step " s, " duration " s in all"
    }' "$work/stamps.txt")
  case $verdict in
    ok*) echo "$(basename "$file"): $verdict" ;;
    *) fail "$(basename "$file"): $verdict" ;;
  esac
}

# as_rgb FILE SCALING: the file's frames at the recording's 256 × 192, as raw 8-bit RGB.
as_rgb() {
  ffmpeg -v error -i "$1" -fps_mode passthrough -vf "scale=256:192:flags=$2" \
    -f rawvideo -pix_fmt rgb24 -
}

run_formats() {
  make_recording
  ffmpeg -v error -i "$work/tv/frame-%04d.png" -f rawvideo -pix_fmt rgb24 - >"$work/tv.rgb"
  as_rgb "$work/sent.png" bilinear >"$work/sent.rgb"
  local kind codec pixels tolerance shrink started took
  for kind in mp4 webm gif; do
    case $kind in
      # Whole milliseconds: a time-lapse frame of 244.8 ms lasts 244 or 245.
      mp4) codec=h264 pixels=yuv420p tolerance=0.00101 shrink=area ;;
      webm) codec=vp9 pixels=yuv420p tolerance=0.00101 shrink=area ;;
      # GIF counts in hundredths of a second; every 2 × 2 block is one palette colour.
      gif) codec=gif pixels=bgra tolerance=0.0101 shrink=neighbor ;;
    esac
    started=$(date +%s%N)
    "$cli" export "$work/rec.tv" --video "$work/real.$kind" 2>>"$work/cli.log" ||
      fail "export --video real.$kind failed"
    took=$((($(date +%s%N) - started) / 1000000))
    echo "export of $frames frames to .$kind: $took ms, $(stat -c %s "$work/real.$kind") bytes"
    check_stream "$work/real.$kind" $codec $pixels
    check_timing "$work/real.$kind" 9.792 $tolerance
    "$cli" export "$work/rec.tv" --video "$work/lapse.$kind" --speed 40 2>>"$work/cli.log" ||
      fail "export --video lapse.$kind --speed 40 failed"
    check_timing "$work/lapse.$kind" 0.2448 $tolerance
    as_rgb "$work/real.$kind" $shrink >"$work/$kind.rgb"
    python3 "$here/compare_frames.py" "$([ $kind = gif ] && echo gif || echo video)" \
      "$work/$kind.rgb" "$work/tv.rgb" "$work/sent.rgb" >"$work/compare-$kind.txt"
    local compared=$?
    sed "s/^/.$kind /" "$work/compare-$kind.txt"
    [ $compared -eq 0 ] || fail "frames taken from real.$kind do not match the recording"
  done
}

# One line on standard error, status 2, and no file (or the older one) left in the folder.
run_errors() {
  make_recording
  local dir=$work/cases
  head -c $((3 * record_bytes + 1000)) "$work/rec.tv" >"$work/tail.tv"
  # The second record's header says 255 wide.
  cp "$work/rec.tv" "$work/header.tv"
  printf '\377' | dd of="$work/header.tv" bs=1 seek=$record_bytes conv=notrunc status=none
  : >"$work/empty.tv"
  local cases=(
    "unknown extension|rec.tv|out.avi|not a video file name"
    "no extension|rec.tv|out|not a video file name"
    "folder missing|rec.tv|missing/out.mp4|cannot create a file in"
    "a folder by that name|rec.tv|taken.webm|a directory"
    "empty recording|empty.tv|out.webm|holds no frame records"
    "damaged tail|tail.tv|out.mp4|damaged tail"
    "damaged header|header.tv|out.gif|bad header in record 2"
    "no recording|nothing.tv|out.mp4|cannot open"
    "older file kept|tail.tv|older.mp4|damaged tail"
  )
  local entry name recording output expected status lines before after
  for entry in "${cases[@]}"; do
    IFS='|' read -r name recording output expected <<<"$entry"
    rm -rf "$dir" && mkdir -p "$dir/taken.webm"
    echo older >"$dir/older.mp4"
    before=$(cd "$dir" && find . | sort)
    (cd "$dir" && "$cli" export "$work/$recording" --video "$output") >"$work/out.txt" \
      2>"$work/err.txt"
    status=$?
    lines=$(wc -l <"$work/err.txt")
    after=$(cd "$dir" && find . | sort)
    [ $status -eq 2 ] || fail "$name: exit status $status instead of 2"
    [ "$lines" -eq 1 ] || fail "$name: $lines lines on standard error: $(cat "$work/err.txt")"
    grep -qF "$expected" "$work/err.txt" ||
      fail "$name: '$(cat "$work/err.txt")' does not say '$expected'"
    [ "$before" = "$after" ] || fail "$name: the folder changed: $after"
    [ "$(cat "$dir/older.mp4")" = older ] || fail "$name: the older file was changed"
    echo "$name: $(cat "$work/err.txt")"
  done
  # Interrupted while the recording still arrives through a FIFO: exit 130, no video.
  rm -rf "$dir" && mkdir -p "$dir"
  mkfifo "$work/live.tv"
  (cd "$dir" && exec "$cli" export "$work/live.tv" --video out.webm) 2>"$work/err.txt" &
  local exporter=$!
  # Three records, then the writer stays: the exporter has them and waits for more.
  exec 3>"$work/live.tv"
  head -c $((3 * record_bytes)) "$work/rec.tv" >&3
  sleep 0.5
  kill -INT $exporter
  wait $exporter
  status=$?
  exec 3>&-
  [ $status -eq 130 ] || fail "interrupted: exit status $status instead of 130"
  if ! grep -q 'interrupted.*no video written' "$work/err.txt" ||
    [ "$(wc -l <"$work/err.txt")" -ne 1 ]; then
    fail "interrupted: $(cat "$work/err.txt")"
  fi
  [ -z "$(ls -A "$dir")" ] || fail "interrupted: left $(ls -A "$dir")"
  echo "interrupted: $(cat "$work/err.txt")"

  local options
  for options in "--speed 0" "--speed 481" "--speed fast" "--png $dir/x --speed 2" \
    "--png $dir/x --video $dir/y.mp4" ""; do
    # shellcheck disable=SC2086 # the options are words
    "$cli" export "$work/rec.tv" $options >/dev/null 2>"$work/err.txt"
    status=$?
    if [ $status -ne 2 ] || [ "$(wc -l <"$work/err.txt")" -ne 1 ]; then
      fail "export rec.tv $options: status $status, $(cat "$work/err.txt")"
    fi
    echo "export rec.tv $options: $(cat "$work/err.txt")"
  done
  if [ -e "$dir/x" ] || [ -e "$dir/y.mp4" ]; then
    fail "a refused command wrote something"
  fi
}

# Both videos in Chromium: their size and length, the picture at the middle of frame 10, and
# the time-lapse played to its end. The picture is compared by the mean colours of a 4 × 4
# grid, each within 3 of the recording frame's: another frame (the first differs in its top
# rows), a black, mirrored or wrongly coloured picture fails. The server answers byte ranges:
# without them Chromium cannot seek and would show the first frame.
run_browser() {
  local browser='' candidate
  for candidate in chromium chromium-browser google-chrome; do
    command -v "$candidate" >/dev/null && { browser=$candidate; break; }
  done
  [ -n "$browser" ] || { echo "SKIP: chromium is not installed"; exit $skip; }
  make_recording
  local kind port report want
  want=$(ffmpeg -v error -i "$work/tv/frame-0010.png" -f rawvideo -pix_fmt rgb24 - |
    python3 "$here/grid_colours.py" 256 192)
  for kind in mp4 webm; do
    "$cli" export "$work/rec.tv" --video "$work/real.$kind" 2>>"$work/cli.log" ||
      fail "export to real.$kind failed"
    "$cli" export "$work/rec.tv" --video "$work/lapse.$kind" --speed 40 2>>"$work/cli.log" ||
      fail "export to lapse.$kind failed"
  done
  cp "$here/player.html" "$work/"
  for _ in 1 2 3 4 5; do
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    python3 -u "$here/range_server.py" "$work" "$port" >>"$work/server.log" 2>&1 &
    server_pid=$!
    wait_for 10 python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" \
      2>/dev/null && break
    stop "$server_pid"
    server_pid=''
  done
  [ -n "$server_pid" ] || fail "no web server"
  for kind in mp4 webm; do
    : >"$work/server.log"
    HOME=$work "$browser" --headless --no-sandbox --disable-gpu --disable-dev-shm-usage \
      --no-first-run --user-data-dir="$(mktemp -d "$work/profile.XXXXXX")" \
      --autoplay-policy=no-user-gesture-required \
      "http://127.0.0.1:$port/player.html?real=real.$kind&at=93.024&fast=lapse.$kind" \
      >/dev/null 2>>"$work/browser.log" </dev/null &
    browser_pid=$!
    wait_for 90 grep -aq 'GET /report' "$work/server.log" || fail ".$kind: Chromium reported nothing"
    stop "$browser_pid"
    browser_pid=''
    report=$(grep -a -o 'GET /report?[^ ]*' "$work/server.log" | head -n 1 |
      python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.stdin.read().strip()[12:]))')
    echo ".$kind in Chromium: $report (the recording's frame 10: $want)"
    python3 - "$report" "$want" <<'PYTHON' || fail ".$kind: Chromium did not show the video as made"
import sys
found = dict(item.split('=', 1) for item in sys.argv[1].split())
shown = [float(v) for v in found['grid'].split(',')]
recorded = [float(v) for v in sys.argv[2].split(',')]
assert found['size'] == '512x384', found
assert abs(float(found['duration']) - 195.84) < 0.01, found
worst = max(abs(a - b) for a, b in zip(shown, recorded))
print(f'  grid colours at most {worst:.2f} from the recording frame\'s')
assert len(shown) == len(recorded) == 48 and worst <= 3, (shown, recorded)
assert abs(float(found['ended']) - 4.896) < 0.01, found
PYTHON
  done
}

case $part in
  formats) run_formats ;;
  errors) run_errors ;;
  browser) run_browser ;;
  *) echo "usage: video_test.sh TARNVIEW_CLI formats|errors|browser" >&2; exit 2 ;;
esac
echo "PASS: video $part"
