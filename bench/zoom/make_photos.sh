#!/usr/bin/env bash
# Writes DIR/photo_8000x6000.jpg and DIR/photo_12000x8000.jpg, the zoom benchmark's photos:
# smooth shapes with film grain at a camera's JPEG quality, seeded, so the same in every
# run. Photos already there are kept. ImageMagick is given room for pictures this large
# (Debian's policy stops at 128 megapixels and 1 GiB of disk cache).
# Usage: bash bench/zoom/make_photos.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
policy=$(mktemp -d)
trap 'rm -rf "$policy"' EXIT
cat > "$policy/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="4GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="disk" value="16GiB"/>
  <policy domain="resource" name="area" value="1GP"/>
</policymap>
XML
seed=1
for size in 8000x6000 12000x8000; do
  f="$dir/photo_$size.jpg"
  w=${size%x*} h=${size#*x}
  [ -f "$f" ] || MAGICK_CONFIGURE_PATH=$policy convert -size "$((w / 4))x$((h / 4))" \
    -seed "$seed" plasma:fractal -blur 0x1 -resize "$size!" -attenuate 0.3 +noise Gaussian \
    -quality 90 "$f"
  seed=$((seed + 1))
done
