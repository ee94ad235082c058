#!/usr/bin/env bash
# Installs what is missing, builds, and converts the bundled sample images and one large
# picture it makes itself into a demo site in demo-site/: a page per image (Targeted link
# style), the gallery page index.html linking them, and a slideshow page. The large picture
# (6000 x 4000) has smaller copies and a zoom pyramid, so its page shows both at work.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null
out=demo-site
vellagard=build/bin/vellagard

# The large picture, made anew each time in a temporary folder, the same in every run:
# seeded plasma under a ridge, a fan of fine lines and small print that only a zoom to the
# picture's own pixels makes readable, and a film grain. ImageMagick is given room for it
# (Debian's policy keeps 256 MiB in memory and pages the rest to disk, which is slow).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="2GiB"/>
  <policy domain="resource" name="map" value="4GiB"/>
  <policy domain="resource" name="area" value="1GP"/>
</policymap>
XML
large="$work/ridge at dusk.jpg"
ridge=$(awk 'BEGIN { printf "0,4000"
  for (x = 0; x <= 6000; x += 40)
    printf " %d,%d", x, 2700 - 380 * sin(x / 900) - 170 * sin(x / 310 + 1.3) - 60 * sin(x / 97 + 0.4)
  printf " 6000,4000" }')
fan=$(awk 'BEGIN { for (i = 0; i < 48; i++) { a = i * 3.14159265 / 96
  printf "line 4700,3600 %d,%d ", 4700 - 900 * cos(a), 3600 - 900 * sin(a) } }')
echo "demo: making a 6000 x 4000 picture ..."
MAGICK_CONFIGURE_PATH=$work convert -size 1500x1000 -seed 7 plasma:fractal -blur 0x1 \
  -resize '6000x4000!' -modulate 100,60,100 \
  -fill 'rgba(20,24,40,0.78)' -draw "polygon $ridge" \
  -stroke 'rgba(255,255,255,0.8)' -strokewidth 2 -draw "$fan" -stroke none \
  -font DejaVu-Sans -fill 'rgba(255,255,255,0.9)' -pointsize 160 -annotate +300+3600 'Vellagard demo' \
  -pointsize 14 -annotate +330+3660 "Zoomed in to the picture's own pixels: 6000 x 4000, made by scripts/demo.sh" \
  -attenuate 0.3 +noise Gaussian -quality 90 "$large"

# The plain index earlier versions of this script wrote is not the converter's: it
# would refuse to replace it.
if [ -f "$out/index.html" ] && grep -q '<h1>Vellagard demo site</h1>' "$out/index.html"; then
  rm "$out/index.html"
fi
"$vellagard" convert --yes --verbose -o "$out" --style link --border 4 --background 1F2A44 \
  --gallery --gallery-title "Vellagard demo" samples "$large"
"$vellagard" convert --yes -o "$out" --style slideshow --delay 1500 --border 4 --background 1F2A44 \
  samples "$large" >/dev/null

echo
echo "Wrote $(find "$out" -mindepth 1 -maxdepth 1 | wc -l) files into $out/:"
ls -l "$out"
echo
echo "To view it, serve the folder on this machine and open the address in a browser:"
echo "  (cd $out && python3 -m http.server 8000 --bind 127.0.0.1)   # then http://127.0.0.1:8000/"
