#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process speed and peak memory of `tarnview-cli decode` on a 10-minute transmission,
# at 8000 Hz and resampled to 48000 Hz. Usage: bench/decode_speed.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$build/src/cli/tarnview-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 62 frames of 9.792 s: 607 s of audio.
"$cli" encode --test-picture smooth --frames 62 --start-packet 3 -o "$work/ten-8k.wav"
sox "$work/ten-8k.wav" -r 48000 "$work/ten-48k.wav"
seconds=$(soxi -D "$work/ten-8k.wav")

for input in ten-8k ten-48k; do
  for run in 1 2 3; do
    rm -rf "$work/png"
    /usr/bin/time -f "%e %M" -o "$work/time" "$cli" decode "$work/$input.wav" --png "$work/png"
    read -r wall rss <"$work/time"
    awk -v n="$input" -v r="$run" -v w="$wall" -v m="$rss" -v s="$seconds" \
      'BEGIN { printf "%s run %d: %.2f s wall, %.0f x real time, peak RSS %.1f MB\n", n, r, w, s / w, m / 1024 }'
  done
done
