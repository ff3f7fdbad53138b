#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The station's gallery page in a real browser. A gallery folder made by our transmitter and
# receiver is served with python3 -m http.server and loaded in headless Chromium:
#   1. the dumped page shows the latest picture large and the others as thumbnails, newest
#      first, and so does the page opened from disk;
#   2. a frame added after the page was served appears without a reload;
#   3. a screenshot of the page is kept.
# Starts and stops its own web server, by its process id.
# usage: browser_test.sh STATION_FEEDER SCREENSHOT.png
set -uo pipefail

feeder=$1 screenshot=$2
here=$(cd "$(dirname "$0")" && pwd)
readonly skip=77

browser=''
for candidate in chromium chromium-browser google-chrome; do
  command -v "$candidate" >/dev/null && { browser=$candidate; break; }
done
[ -n "$browser" ] || { echo "SKIP: chromium is not installed (scripts/install-deps installs it)"; exit $skip; }
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit $skip; }

# shellcheck source=../live_helpers.sh
. "$(dirname "$0")/../live_helpers.sh"
poll_interval=0.05  # the web server's log is watched closely
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnview-browser.XXXXXX")
gallery=$work/gallery
server_pid='' browser_pid=''

cleanup() {
  if [ -n "$server_pid" ]; then
    kill -CONT "$server_pid" 2>/dev/null
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  if [ -n "$browser_pid" ]; then
    kill "$browser_pid" 2>/dev/null
    wait "$browser_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Each run gets a fresh profile, so nothing comes from an earlier run's cache; as root Chromium
# runs only without its sandbox.
run_browser() {
  local profile
  profile=$(mktemp -d "$work/profile.XXXXXX")
  HOME=$work "$browser" --headless --no-sandbox --disable-gpu --disable-dev-shm-usage \
    --no-first-run --user-data-dir="$profile" "$@" 2>>"$work/browser.log" </dev/null
}

name_of() { printf 'tarnview-20261217T%sZ.png' "$(date -u -d "@$((43200 + 10 * $1))" +%H%M%S)"; }

# expect_pictures DOM LATEST THUMBNAIL...: the page shows these files, in this order.
expect_pictures() {
  local dom=$1 latest=$2; shift 2
  local want shown
  want=$(printf 'latest %s\n' "$latest"; for f in "$@"; do printf 'thumbnail %s\n' "$f"; done)
  shown=$(python3 "$here/page_pictures.py" "$dom" | cut -d' ' -f1,2)
  [ "$shown" = "$want" ] || fail "$(basename "$dom") shows
$shown
instead of
$want"
}

# --- Six received frames, as a station that has been running for a minute.
"$feeder" "$gallery" 0 6 >"$work/feeder.log" 2>&1 || fail "the feeder could not make the gallery"
for file in latest.png frames.json index.html; do
  [ -s "$gallery/$file" ] || fail "$file is missing"
done

# --- The web server, on a free port: the kernel picks one; another program taking it before
# the server binds it makes the server fail, and the next attempt picks again.
for _ in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -u -m http.server --bind 127.0.0.1 --directory "$gallery" "$port" >>"$work/server.log" 2>&1 &
  server_pid=$!
  if wait_for 10 python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; then
    break
  fi
  kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; server_pid=''
done
[ -n "$server_pid" ] || fail "no web server could be started"
url=http://127.0.0.1:$port/index.html

# --- 1. The page as served, and as opened from disk.
newest_first=("$(name_of 4)" "$(name_of 3)" "$(name_of 2)" "$(name_of 1)" "$(name_of 0)")
run_browser --dump-dom "$url" >"$work/served.html" || fail "Chromium could not load $url"
expect_pictures "$work/served.html" "$(name_of 5)" "${newest_first[@]}"
run_browser --dump-dom "file://$gallery/index.html" >"$work/disk.html" ||
  fail "Chromium could not open the page from disk"
expect_pictures "$work/disk.html" "$(name_of 5)" "${newest_first[@]}"
grep -q 'opened from disk' "$work/disk.html" || fail "the page opened from disk does not say it will not follow new frames"

# --- 2. A frame arriving after the page was served. A plain --dump-dom would load the page
# anew; instead Chromium runs on virtual time (--virtual-time-budget) long enough for several of
# the page's polls of frames.json. Virtual time stands still while a request is unanswered, so
# stopping the web server (SIGSTOP) the moment its log shows the page served holds the browser
# right after the first load, however slow this machine is: the frame is added then, the server
# goes on (SIGCONT), and only the page's polling can bring the frame into the DOM.
late=$(name_of 6)
served_before=$(grep -c 'GET /index.html' "$work/server.log")
run_browser --virtual-time-budget=20000 --dump-dom "$url" >"$work/followed.html" &
browser_pid=$!
page_served() { [ "$(grep -c 'GET /index.html' "$work/server.log")" -gt "$served_before" ]; }
wait_for 60 page_served || fail "Chromium never asked for the page"
kill -STOP "$server_pid"
grep -q "$late" "$gallery/index.html" && fail "the page already listed $late when served"
"$feeder" "$gallery" 6 1 >>"$work/feeder.log" 2>&1 || fail "the feeder could not add a frame"
polls_before=$(grep -c 'GET /frames.json' "$work/server.log")
kill -CONT "$server_pid"
wait "$browser_pid" || fail "Chromium failed while following the page"
browser_pid=''
[ "$(grep -c 'GET /frames.json' "$work/server.log")" -gt "$polls_before" ] ||
  fail "the page never asked for frames.json"
expect_pictures "$work/followed.html" "$late" "$(name_of 5)" "${newest_first[@]}"
grep -q "7 pictures, newest 2026-12-17 12:01:00 UTC" "$work/followed.html" ||
  fail "the status line did not follow the new frame"

# --- 3. The screenshot, with every picture loaded.
run_browser --hide-scrollbars --window-size=1100,720 --virtual-time-budget=3000 \
  --screenshot="$work/shot.png" "$url" >/dev/null || fail "no screenshot"
[ -s "$work/shot.png" ] || fail "the screenshot is empty"
cp "$work/shot.png" "$screenshot"

echo "PASS: the page showed the latest picture and 6 thumbnails, newest first, served and from disk, and followed a new frame without a reload"
