#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Faults of the station's picture folder, one row per run, each in a scratch folder of its own:
#   storage_faults.sh ROW CLI TOOL
# Rows on a real exFAT file system (an image mounted through FUSE: no hard links, no unnamed
# temporary files, as on a USB stick) are skipped where this machine cannot mount one:
#   exfat_pictures      receive into the stick: pictures, list, latest.png and page; a restart
#                       goes on; the window's way of saving pictures, names taken included
#   exfat_damaged_list  a damaged frames.json on the stick: the station starts, keeps it aside
#                       and lists the pictures already there
#   exfat_full_disk     a nearly full stick that empties while receiving: every picture saved is
#                       listed, also after a restart, none left unlisted
# Rows on any file system:
#   two_receivers       the second receiver on a folder exits 2 with one line naming it
#   keep_unlisted       --keep with pictures a killed run never listed: none left behind
#   hostile_list        huge or hostile frames.json files are read in bounded memory and named
set -u
row=$1 cli=$2 tool=$3
readonly skip=77
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnview-storage.XXXXXX")
mounted='' loop=''
started=()  # receivers still running, ended at exit

cleanup() {
  exec 3>&- 2>/dev/null
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  wait 2>/dev/null
  if [ -n "$mounted" ]; then
    umount "$mounted" 2>/dev/null || umount -l "$mounted"
  fi
  # A loop device still held by the ending FUSE program is freed when it lets go.
  [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../live_helpers.sh
. "$(dirname "$0")/../live_helpers.sh"
cd "$work" || exit 1

skip_row() {
  echo "SKIP: $*"
  exit $skip
}

command -v sox >/dev/null || skip_row "sox is not installed (scripts/install-deps installs it)"

# exfat_stick SIZE: an exFAT image of SIZE mounted on $work/stick. mount.exfat-fuse takes the
# image itself on some systems and wants a block device on others: the image, then a loop
# device.
exfat_stick() {
  [ "$(id -u)" -eq 0 ] || skip_row "mounting an exFAT image needs root"
  [ -c /dev/fuse ] || skip_row "no /dev/fuse on this machine"
  for program in mkfs.exfat mount.exfat-fuse losetup; do
    command -v "$program" >/dev/null ||
      skip_row "$program is not installed (scripts/install-deps installs exfatprogs and exfat-fuse)"
  done
  truncate -s "$1" stick.img
  mkfs.exfat stick.img >mkfs.log 2>&1 || fail "mkfs.exfat"
  mkdir stick
  if ! mount.exfat-fuse stick.img stick >mount.log 2>&1; then
    loop=$(losetup -f --show stick.img 2>>mount.log) || skip_row "no loop device: $(tail -1 mount.log)"
    mount.exfat-fuse "$loop" stick >>mount.log 2>&1 || skip_row "cannot mount exFAT: $(tail -1 mount.log)"
  fi
  mounted=$work/stick
  # What the rows are about: this file system refuses hard links.
  : >stick/probe
  ! ln stick/probe stick/probe-link 2>/dev/null || fail "the exFAT mount takes hard links"
  rm -f stick/probe
}

# The test signal, 4 frames of raw 8000 Hz samples, and one frame's worth.
"$cli" encode --test-picture smooth -o signal.wav --frames 4 2>encode.log || fail "encode"
sox signal.wav -t raw -e signed -b 16 -c 1 -L signal.raw || fail "sox"
frame_bytes=$(($(stat -c %s signal.raw) / 4))

# receive FOLDER LOG [OPTION...] < samples: the station until its input ends; sets status.
receive() {
  local folder=$1 log=$2
  shift 2
  "$cli" receive - --gallery "$folder" "$@" 2>"$log"
  status=$?
}

# Our picture names in a folder, sorted.
pictures_in() {
  find "$1" -maxdepth 1 -type f -printf '%f\n' |
    grep -E '^tarnview-[0-9]{8}T[0-9]{6}Z(-[0-9]+)?\.png$' | sort
}

# The pictures the day lists name, sorted: every picture kept is in the list of its day.
listed_in() {
  cat "$1"/????-??-??/frames.json 2>/dev/null | sed -n 's/.*"file": "\([^"]*\)".*/\1/p' | sort
}

# Every picture of ours in the folder is listed, every one listed is there, the folder's own
# list shows some of them and no others, and no temporary file is left; COUNT of them when
# given.
all_listed() {
  local folder=$1 count=${2:-}
  sed -n 's/.*"file": "\([^"]*\)".*/\1/p' "$folder/frames.json" | sort >live.txt
  [ -z "$(comm -23 live.txt <(listed_in "$folder"))" ] ||
    fail "$folder/frames.json names pictures no day lists: $(comm -23 live.txt <(listed_in "$folder"))"
  [ "$(pictures_in "$folder")" = "$(listed_in "$folder")" ] ||
    fail "$folder: pictures
$(pictures_in "$folder")
listed
$(listed_in "$folder")"
  [ -z "$count" ] || [ "$(listed_in "$folder" | wc -l)" -eq "$count" ] ||
    fail "$folder: $(listed_in "$folder" | wc -l) pictures listed, not $count"
  ! find "$folder" -name '*.partial-*' | grep -q . ||
    fail "$folder: temporary files left: $(find "$folder" -name '*.partial-*')"
}

case $row in
exfat_pictures)
  exfat_stick 64M
  receive stick/pictures first.log <signal.raw
  [ "$status" -eq 0 ] || fail "receive onto exFAT: exit status $status"
  ! grep -q 'cannot' first.log || fail "receive onto exFAT: $(cat first.log)"
  all_listed stick/pictures 4
  newest=$(sed -n 's/.*"file": "\([^"]*\)".*/\1/p' stick/pictures/frames.json | head -1)
  cmp -s stick/pictures/latest.png "stick/pictures/$newest" || fail "latest.png is not $newest"
  grep -q "$newest" stick/pictures/index.html || fail "index.html does not show $newest"
  receive stick/pictures again.log --keep 6 <signal.raw
  [ "$status" -eq 0 ] || fail "a restart on exFAT: exit status $status"
  all_listed stick/pictures 6
  # The window saves frames with the same functions: names taken within one second, and a
  # copy replaced by a second save.
  mkdir stick/window
  "$tool" export stick/window 3 >export.txt 2>export.log || fail "the window's way of saving: $(cat export.log)"
  [ "$(sed 's|.*/||' export.txt | tr '\n' ' ')" = "tarnview-20261217T120000Z.png tarnview-20261217T120000Z-2.png tarnview-20261217T120000Z-3.png " ] ||
    fail "window pictures: $(cat export.txt)"
  [ "$(find stick/window -type f | wc -l)" -eq 4 ] || fail "window folder: $(ls -a stick/window)"
  [ "$(md5sum <stick/window/tarnview-20261217T120000Z.png)" != "$(md5sum <stick/window/tarnview-20261217T120000Z-2.png)" ] ||
    fail "a taken name was replaced"
  echo "PASS: pictures, list, latest.png and page on exFAT; a restart goes on; the window's pictures too"
  ;;
exfat_damaged_list)
  exfat_stick 64M
  receive stick/pictures first.log <signal.raw
  [ "$status" -eq 0 ] || fail "receive onto exFAT: exit status $status"
  head -c 300 stick/pictures/frames.json >damaged.json
  cp damaged.json stick/pictures/frames.json
  receive stick/pictures again.log <signal.raw
  [ "$status" -eq 0 ] || fail "a damaged list stopped the station: exit status $status: $(cat again.log)"
  grep -q 'stick/pictures/frames.json: cannot read the list of earlier frames (.*); kept it as frames.json.damaged-' again.log ||
    fail "no line about the damaged list: $(cat again.log)"
  cmp -s damaged.json stick/pictures/frames.json.damaged-* || fail "the damaged list was not kept as it was"
  all_listed stick/pictures 8
  echo "PASS: a damaged list on exFAT is kept aside, the station starts and lists all 8 pictures"
  ;;
exfat_full_disk)
  exfat_stick 8M
  # Room for one picture and a little: the next picture, the list or the page finds the disk
  # full, in whatever order the frames come.
  free=$(df --output=avail -B1 stick | tail -1)
  head -c $((free - 100000)) /dev/zero >stick/filler 2>/dev/null
  mkfifo samples
  "$cli" receive - --gallery stick/pictures <samples 2>full.log &
  started+=("$!")
  exec 3>samples
  head -c $((3 * frame_bytes)) signal.raw >&3
  frames_seen() { [ "$(grep -c ' frame [0-9]*:' full.log)" -ge "$1" ]; }
  # A frame is complete when the next one begins: the third comes with the rest of the signal.
  wait_for 60 frames_seen 2 || fail "the receiver did not take 2 frames"
  grep -q 'No space left on device' full.log || fail "the disk never filled: $(cat full.log)"
  rm stick/filler
  tail -c +$((3 * frame_bytes + 1)) signal.raw >&3
  cat signal.raw >&3
  exec 3>&-
  wait "${started[0]}"
  status=$?
  started=()
  [ "$status" -eq 0 ] || fail "receive on a full disk: exit status $status"
  all_listed stick/pictures
  # Once the disk has room, every frame is saved.
  saved=$(pictures_in stick/pictures | wc -l)
  [ "$saved" -ge 5 ] || fail "only $saved pictures saved of 8 frames: $(cat full.log)"
  # And with the disk full again at a restart, nothing saved goes unlisted.
  free=$(df --output=avail -B1 stick | tail -1)
  head -c $((free - 100000)) /dev/zero >stick/filler 2>/dev/null
  receive stick/pictures restart.log <signal.raw
  [ "$status" -eq 0 ] || fail "a restart on a full disk: exit status $status"
  rm stick/filler
  receive stick/pictures emptied.log </dev/null
  [ "$status" -eq 0 ] || fail "a restart after the disk emptied: exit status $status"
  all_listed stick/pictures
  cat full.log restart.log emptied.log | grep -v " frame [0-9]*:" | sed "s/^/  log: /"
  echo "PASS: on a disk that fills and empties every picture saved is listed ($(listed_in stick/pictures | wc -l)), none left behind; $(cat full.log restart.log | grep -c 'No space left') writes refused for want of space"
  ;;
two_receivers)
  mkfifo samples
  "$cli" receive - --gallery pictures <samples 2>first.log &
  started+=("$!")
  exec 3>samples
  running() { grep -q 'listening' first.log; }
  wait_for 60 running || fail "the first receiver did not start: $(cat first.log)"
  receive pictures second.log --keep 3 <signal.raw
  [ "$status" -eq 2 ] || fail "the second receiver: exit status $status"
  [ "$(cat second.log)" = "tarnview-cli: pictures: another receiver is saving its pictures into this folder" ] ||
    fail "the second receiver said: $(cat second.log)"
  head -c $((2 * frame_bytes)) signal.raw >&3
  exec 3>&-
  wait "${started[0]}"
  status=$?
  started=()
  [ "$status" -eq 0 ] || fail "the first receiver: exit status $status"
  all_listed pictures 2
  # Once the first has ended, the folder is free.
  receive pictures third.log <signal.raw
  [ "$status" -eq 0 ] || fail "a receiver after the first ended: exit status $status: $(cat third.log)"
  all_listed pictures 6
  echo "PASS: the second receiver on a folder exits 2 with one line, the first goes on"
  ;;
keep_unlisted)
  receive pictures first.log --keep 3 <signal.raw
  [ "$status" -eq 0 ] || fail "receive --keep 3: exit status $status"
  all_listed pictures 3
  # A run killed between saving and listing, once long ago and once just now.
  "$tool" orphan pictures 2026-01-02T03:04:05Z >/dev/null || fail "orphan"
  "$tool" orphan pictures "$(date -u +%Y-%m-%dT%H:%M:%SZ)" >/dev/null || fail "orphan"
  touch pictures/.frames.json.partial-Ab12Cd pictures/.latest.png.partial-Zz99Yy
  receive pictures again.log --keep 3 <signal.raw
  [ "$status" -eq 0 ] || fail "receive --keep 3 again: exit status $status"
  grep -q '2 pictures were in the folder but not in its list' again.log ||
    fail "no line about the unlisted pictures: $(cat again.log)"
  all_listed pictures 3
  echo "PASS: --keep leaves exactly the pictures listed, also after a killed run"
  ;;
hostile_list)
  "$tool" peak "$cli" receive - --gallery baseline </dev/null >baseline.txt 2>baseline.log ||
    fail "receive into an empty folder: $(cat baseline.log)"
  baseline=$(cat baseline.txt)
  mkdir huge deep many long
  # A file far larger than any list (sparse: it takes no room); a list that is valid but 128 MB
  # of values nobody asked for; a damaged list with a string that never ends.
  truncate -s 2G huge/frames.json
  { printf '{"frames": [], "noise": ['; head -c 64000000 /dev/zero | tr '\0' '0' | sed 's/0/0,/g'; printf '0]}'; } >many/frames.json
  { printf '{"frames": [{"time": "'; head -c 64000000 /dev/zero | tr '\0' 'a'; } >deep/frames.json
  # The single list of an earlier version, 400 000 frames long (about 70 MB; the pictures are
  # gone).
  awk 'BEGIN {
    print "{\"frames\": ["
    for (i = 399999; i >= 0; i--) {
      printf "  {\"time\": \"2026-01-01T00:00:00Z\", \"file\": \"tarnview-20260101T000000Z-%d.png\", \"quality\": 96.2, \"carrierHz\": 1500.00, \"clockCorrection\": 0.000000000, \"frequencyOffset\": \"+0.0 Hz\"}%s\n", i + 2, i ? "," : ""
    }
    print "]}"
  }' >long/frames.json
  for folder in huge many deep long; do
    "$tool" peak "$cli" receive - --gallery "$folder" </dev/null >"$folder.peak" 2>"$folder.log"
    status=$?
    [ "$status" -eq 0 ] || fail "$folder/frames.json: exit status $status: $(cat "$folder.log")"
    peak=$(cat "$folder.peak")
    echo "$folder/frames.json: peak $peak kB (an empty folder: $baseline kB)"
    # Reading the list costs no more than a few megabytes over an empty folder's start; under
    # AddressSanitizer freed blocks stay in quarantine, so only the plain build can tell.
    if [ "${TARNVIEW_SANITIZED:-0}" != 1 ]; then
      [ "$peak" -lt $((baseline + 16384)) ] ||
        fail "$folder/frames.json: peak $peak kB, an empty folder $baseline kB"
    fi
  done
  grep -q 'huge/frames.json: cannot read the list of earlier frames (larger than any list of frames); kept it as' huge.log ||
    fail "huge list: $(cat huge.log)"
  grep -q 'deep/frames.json: cannot read the list of earlier frames (.*); kept it as' deep.log ||
    fail "endless string: $(cat deep.log)"
  ! grep -q 'cannot' many.log || fail "a valid list was refused: $(cat many.log)"
  ! grep -q 'cannot' long.log || fail "a long list was refused: $(cat long.log)"
  echo "PASS: huge and hostile lists are read in bounded memory, and named"
  ;;
*)
  echo "unknown row $row" >&2
  exit 2
  ;;
esac
