#!/usr/bin/env bash
# The watermark drawn into the copies' pixels against none: `vellagard convert --force
# --watermark TEXT` over N photos of 4000 x 3000 (bench/copies/make_photos.sh) at the
# default ladder, with and without --watermark-in-files, taking turns ROUNDS times; the
# medians are compared (target: at most 1.15 x the time without the mark in files).
# Usage: bash bench/mark/run.sh [N] [ROUNDS]   (after scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
count=${1:-16}
rounds=${2:-3}
bin=$PWD/build/bin
work=${VG_BENCH_DIR:-/tmp/vg-bench-mark}
mkdir -p "$work/in"
trap 'rm -rf "$work/out"' EXIT
bash bench/copies/make_photos.sh "$work/in" "$count"
now() { date +%s.%N; }
timed() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1
  t1=$(now)
  awk "BEGIN { print $t1 - $t0 }"
}
plain=() marked=()
for r in $(seq 1 "$rounds"); do
  rm -rf "$work/out" && mkdir -p "$work/out"
  plain+=("$(timed "$bin/vellagard" convert -y -q --force --watermark "© Vellagard bench" -o "$work/out" "$work/in")")
  rm -rf "$work/out" && mkdir -p "$work/out"
  marked+=("$(timed "$bin/vellagard" convert -y -q --force --watermark "© Vellagard bench" \
    --watermark-in-files -o "$work/out" "$work/in")")
  echo "round $r: without the mark in files ${plain[-1]} s, with it ${marked[-1]} s"
done
python3 - "${plain[*]}" "${marked[*]}" <<'PY'
import statistics, sys
p, m = (statistics.median(float(x) for x in a.split()) for a in sys.argv[1:3])
print(f"median: without {p:.2f} s, with the mark in files {m:.2f} s: {m / p:.2f} x (target <= 1.15)")
PY
