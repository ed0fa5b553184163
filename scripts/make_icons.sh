#!/usr/bin/env bash
# Renders Tessaro's icon, data/icons/hicolor/scalable/apps/app.tessaro.Tessaro.svg, into the PNG sizes of the hicolor
# theme (data/icons/hicolor/NxN/apps/). The PNGs are committed; run this after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/.."
svg=data/icons/hicolor/scalable/apps/app.tessaro.Tessaro.svg
for size in 16 24 32 48 64 128 256; do
  out=data/icons/hicolor/${size}x${size}/apps/app.tessaro.Tessaro.png
  mkdir -p "$(dirname "$out")"
  rsvg-convert --width "$size" --height "$size" --format png --output "$out" "$svg"
done
echo "icons written under data/icons/hicolor"
