#!/usr/bin/env bash
# The zoom pyramid of an 8000 x 6000 and a 12000 x 8000 photo (254-pixel tiles overlapping
# by 1, WebP at the copies' quality), made by bench_zoom (UpdateZoomPyramid as a run calls
# it, every tile written anew, on one thread per processor) against `vips dzsave` with the
# same tile size, overlap and quality, in the same run: the two take turns, ROUNDS times,
# and the medians are compared. Also the processor time (user + system) each took.
# Usage: bash bench/zoom/run.sh [ROUNDS]   (after scripts/build.sh; vips from libvips-tools)
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-5}
bin=$PWD/build/bin
work=${VG_BENCH_DIR:-/tmp/vg-bench-zoom}
quality=$(sed -n 's/.*kCopyQuality = \([0-9]*\);.*/\1/p' Converter/copies/image_copies.h)
tile=$(sed -n 's/.*kZoomTileSize = \([0-9]*\);.*/\1/p' Converter/copies/zoom_pyramid.h)
overlap=$(sed -n 's/.*kZoomTileOverlap = \([0-9]*\);.*/\1/p' Converter/copies/zoom_pyramid.h)
threads=$(nproc)
command -v vips > /dev/null || { echo "vips is missing: apt-get install libvips-tools" >&2; exit 1; }
trap 'rm -rf "$work/vg" "$work/vips"' EXIT
bash bench/zoom/make_photos.sh "$work/in"
echo "vips $(vips --version), $threads processors, tiles $tile + $overlap, quality $quality"

# Elapsed and processor seconds of one command.
timed() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" > /dev/null
  awk '{ printf "%s %.2f", $1, $2 + $3 }' "$work/time"
}
for photo in "$work"/in/photo_8000x6000.jpg "$work"/in/photo_12000x8000.jpg; do
  vg=() vg_cpu=() vips=() vips_cpu=()
  for r in $(seq 1 "$rounds"); do
    rm -rf "$work/vg" "$work/vips" && mkdir -p "$work/vips"
    read -r e c <<< "$(timed "$bin/bench_zoom" "$photo" "$work/vg" "$threads")"
    vg+=("$e") vg_cpu+=("$c")
    read -r e c <<< "$(timed vips dzsave "$photo" "$work/vips/p" --tile-size "$tile" \
      --overlap "$overlap" --suffix ".webp[Q=$quality]")"
    vips+=("$e") vips_cpu+=("$c")
    echo "$(basename "$photo") round $r: vellagard ${vg[-1]} s, vips ${vips[-1]} s"
  done
  python3 - "$(basename "$photo")" "${vg[*]}" "${vips[*]}" "${vg_cpu[*]}" "${vips_cpu[*]}" \
    "$(find "$work/vg" -type f | wc -l)" "$(du -sb "$work/vg" | cut -f1)" \
    "$(find "$work/vips" -name '*.webp' | wc -l)" "$(du -sb "$work/vips" | cut -f1)" <<'PY'
import statistics, sys
name = sys.argv[1]
vg, vips, vg_cpu, vips_cpu = (statistics.median(map(float, a.split())) for a in sys.argv[2:6])
print(f"{name}: median vellagard {vg:.2f} s, vips {vips:.2f} s: {vg / vips:.2f} x vips's time "
      f"(processor time {vg_cpu:.2f} s against {vips_cpu:.2f} s: {vg_cpu / vips_cpu:.2f} x)")
print(f"  tiles: vellagard {sys.argv[6]} ({int(sys.argv[7]):,} bytes), "
      f"vips {sys.argv[8]} ({int(sys.argv[9]):,} bytes, levels down to 1 x 1)")
PY
done
