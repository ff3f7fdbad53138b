#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every shell block of README.md and docs/*.md, run as a newcomer pastes it: in a fresh folder
# with a home of its own, the built programs first on PATH, and each block twice in the same
# folder, since a command that only works the first time is as broken as one that never does.
# A block marked in the comment line just above it is handled by its mark:
#   <!-- docs-test: needs WHAT -->      not run: a radio, a display, a sound server, root
#   <!-- docs-test: runs until stopped --> run for 5 s and stopped with SIGINT; it must
#                                          still be running then, or have ended well
# Usage: docs_test.sh SOURCE_DIR WORK_DIR PROGRAM_DIR...
set -euo pipefail

source_dir=$1
work=$2
shift 2
program_path=$(IFS=:; echo "$*")

rm -rf "$work"
mkdir -p "$work/blocks"

# Each ```sh block to its own file; the mark above it and where it came from in a header.
for page in "$source_dir"/README.md "$source_dir"/docs/*.md; do
  name=${page#"$source_dir"/}
  awk -v page="$name" -v stem="$(tr '/.' '__' <<<"$name")" -v out="$work/blocks" '
    /^```(sh|bash|shell) *$/ && !inside {
      inside = 1; count += 1
      file = sprintf("%s/%s-%03d.sh", out, stem, count)
      print "# " page ":" NR > file
      print "# mark: " mark > file
      next
    }
    /^```/ && inside { inside = 0; close(file); next }
    inside { print > file; next }
    /^<!-- docs-test: .* -->$/ { mark = $0; sub(/^<!-- docs-test: /, "", mark); sub(/ -->$/, "", mark); next }
    /[^ ]/ { mark = "" }
  ' "$page"
done

failures=0
ran=0
skipped=0
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

# run_block FILE FOLDER RUN: the block in its folder, its output kept beside it.
run_block() {
  local block=$1 folder=$2 run=$3 mark
  mark=$(sed -n 's/^# mark: //p' "$block")
  local log="$folder.run$run.log"
  if [ "$mark" = "runs until stopped" ]; then
    (cd "$folder" && HOME="$folder/home" PATH="$program_path:$PATH" \
      exec setsid bash -euo pipefail "$block") >"$log" 2>&1 &
    local pid=$!
    local waited=0
    while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 50 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    if kill -0 "$pid" 2>/dev/null; then
      kill -INT -- "-$pid" 2>/dev/null || true
      wait "$pid" || true
      return 0
    fi
    wait "$pid"
    return
  fi
  (cd "$folder" && HOME="$folder/home" PATH="$program_path:$PATH" \
    timeout 300 bash -euo pipefail "$block") >"$log" 2>&1
}

for block in "$work"/blocks/*.sh; do
  where=$(sed -n '1s/^# //p' "$block")
  mark=$(sed -n 's/^# mark: //p' "$block")
  case $mark in
    needs\ *)
      echo "not run: $where ($mark)"
      skipped=$((skipped + 1))
      continue
      ;;
    "" | "runs until stopped") ;;
    *)
      fail "$where: unknown mark '$mark'"
      continue
      ;;
  esac
  folder="$work/$(basename "$block" .sh)"
  mkdir -p "$folder/home"
  ran=$((ran + 1))
  for run in 1 2; do
    if ! run_block "$block" "$folder" "$run"; then
      fail "$where: run $run failed; its output:"
      sed 's/^/    /' "$folder.run$run.log"
      break
    fi
  done
done

echo "$ran blocks ran twice, $skipped marked as not to be run, $failures failed"
if [ "$ran" -eq 0 ]; then
  echo "FAIL: no block was found to run"
  exit 1
fi
[ "$failures" -eq 0 ]
