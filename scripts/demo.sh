#!/usr/bin/env bash
# Installs what is missing, builds, and converts the bundled sample images into a demo
# site in demo-site/: a page per image (Targeted link style), the gallery page index.html
# linking them, and a slideshow page.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null
out=demo-site
vellagard=build/bin/vellagard

# The plain index earlier versions of this script wrote is not the converter's: it
# would refuse to replace it.
if [ -f "$out/index.html" ] && grep -q '<h1>Vellagard demo site</h1>' "$out/index.html"; then
  rm "$out/index.html"
fi
"$vellagard" convert --yes --verbose -o "$out" --style link --border 4 --background 1F2A44 \
  --gallery --gallery-title "Vellagard demo" samples
"$vellagard" convert --yes -o "$out" --style slideshow --delay 1500 --border 4 --background 1F2A44 samples >/dev/null

echo
echo "Wrote $(find "$out" -mindepth 1 -maxdepth 1 | wc -l) files into $out/:"
ls -l "$out"
echo
echo "To view it, serve the folder on this machine and open the address in a browser:"
echo "  (cd $out && python3 -m http.server 8000 --bind 127.0.0.1)   # then http://127.0.0.1:8000/"
