#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders tarnview.svg into the committed PNG icons, so that building needs no SVG renderer.
# Usage: packaging/render-icons.sh [OUT_DIR]   (default: packaging/icons)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/icons}
mkdir -p "$out"
for size in 16 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" "$here/tarnview.svg" --output "$out/tarnview-$size.png"
done
