#!/usr/bin/env bash
# Writes DIR/photo1.jpg .. photoN.jpg, the copies benchmarks' photos: smooth shapes with
# film grain, 4000 x 3000 at a camera's JPEG quality (about 3.7 MB each), seeded, so the
# same in every run. Photos already there are kept.
# Usage: bash bench/copies/make_photos.sh DIR N
set -euo pipefail
dir=$1
count=$2
mkdir -p "$dir"
for i in $(seq 1 "$count"); do
  f="$dir/photo$i.jpg"
  [ -f "$f" ] || convert -size 1000x750 -seed "$i" plasma:fractal -blur 0x1 -resize 4000x3000 \
    -attenuate 0.3 +noise Gaussian -quality 90 "$f"
done
