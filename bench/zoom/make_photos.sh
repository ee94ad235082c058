#!/usr/bin/env bash
# Writes DIR/photo_8000x6000.jpg and DIR/photo_12000x8000.jpg, the zoom benchmark's photos:
# smooth shapes with film grain at a camera's JPEG quality, seeded, so the same in every
# run. Photos already there are kept.
# Usage: bash bench/zoom/make_photos.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
seed=1
for size in 8000x6000 12000x8000; do
  f="$dir/photo_$size.jpg"
  w=${size%x*} h=${size#*x}
  [ -f "$f" ] || convert -size "$((w / 4))x$((h / 4))" -seed "$seed" plasma:fractal -blur 0x1 \
    -resize "$size!" -attenuate 0.3 +noise Gaussian -quality 90 "$f"
  seed=$((seed + 1))
done
