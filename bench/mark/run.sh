#!/usr/bin/env bash
# The watermark drawn into the copies' and zoom tiles' pixels against none: `vellagard
# convert --force --watermark TEXT` with and without --watermark-in-files, taking turns
# ROUNDS times, over two sets of pictures: N photos of 4000 x 3000 (bench/copies/
# make_photos.sh) at the default ladder, whose copies take most of the time, and one
# photo of 8000 x 6000 (bench/zoom/make_photos.sh), whose zoom pyramid of about 1,000
# tiles does. The medians are compared (target: at most 1.15 x the time without the mark
# in files).
# Usage: bash bench/mark/run.sh [N] [ROUNDS]   (after scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
count=${1:-16}
rounds=${2:-3}
bin=$PWD/build/bin
work=${VG_BENCH_DIR:-/tmp/vg-bench-mark}
mkdir -p "$work/in" "$work/large"
trap 'rm -rf "$work/out"' EXIT
bash bench/copies/make_photos.sh "$work/in" "$count"
bash bench/zoom/make_photos.sh "$work/zoom"
ln -sf "$work/zoom/photo_8000x6000.jpg" "$work/large/photo_8000x6000.jpg"
now() { date +%s.%N; }
timed() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1
  t1=$(now)
  awk "BEGIN { print $t1 - $t0 }"
}
# measure LABEL INPUT: the rounds over INPUT, then the medians and their ratio.
measure() {
  local label=$1 input=$2 plain=() marked=() r
  for r in $(seq 1 "$rounds"); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    plain+=("$(timed "$bin/vellagard" convert -y -q --force --watermark "© Vellagard bench" \
      -o "$work/out" "$input")")
    rm -rf "$work/out" && mkdir -p "$work/out"
    marked+=("$(timed "$bin/vellagard" convert -y -q --force --watermark "© Vellagard bench" \
      --watermark-in-files -o "$work/out" "$input")")
    echo "$label, round $r: without the mark in files ${plain[-1]} s, with it ${marked[-1]} s"
  done
  python3 - "$label" "${plain[*]}" "${marked[*]}" <<'PY'
import statistics, sys
p, m = (statistics.median(float(x) for x in a.split()) for a in sys.argv[2:4])
print(f"{sys.argv[1]}: median without {p:.2f} s, with the mark in files {m:.2f} s: "
      f"{m / p:.2f} x (target <= 1.15)")
PY
}
measure "$count photos of 4000 x 3000, copies and pyramids" "$work/in"
measure "one photo of 8000 x 6000 with its pyramid" "$work/large"
