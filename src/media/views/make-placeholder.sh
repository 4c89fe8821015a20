#!/usr/bin/env bash
# Draws the placeholder picture shown when a media file is missing or cannot be
# decoded: a dark grey 16:9 field with a faint picture-frame mark in the middle.
# Run again after a change and commit resources/media/placeholder.png.
set -euo pipefail
out=${1:-"$(cd "$(dirname "$0")/../../.." && pwd)/resources/media/placeholder.png"}
convert -size 1920x1080 xc:'#1c1c1e' \
  -fill none -stroke '#3a3a3c' -strokewidth 14 \
  -draw "roundrectangle 760,390 1160,690 24,24" \
  -fill '#3a3a3c' -stroke none \
  -draw "circle 1060,480 1060,518" \
  -draw "polygon 790,660 900,520 990,620 1040,570 1130,660" \
  -strip -define png:compression-level=9 "$out"
echo "wrote $out"
