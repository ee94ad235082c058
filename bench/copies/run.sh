#!/usr/bin/env bash
# The copies of N photos of 4000 x 3000 at the default ladder (640, 1280, 1920, 2560),
# made by `vellagard convert --force` (which also writes the originals' protected files
# and pages), against sharp making the same widths as WebP at the same quality, in the
# same run: the two take turns, ROUNDS times, and the medians are compared. Then the
# conversion again without --force, which finds every copy current.
# Usage: bash bench/copies/run.sh [N] [ROUNDS]   (after scripts/build.sh)
# sharp comes from node_modules, or from the folder VG_SHARP names (a test install:
# `npm install sharp` in an empty folder, then VG_SHARP=that/node_modules/sharp).
set -euo pipefail
cd "$(dirname "$0")/../.."
count=${1:-8}
rounds=${2:-5}
bin=$PWD/build/bin
work=${VG_BENCH_DIR:-/tmp/vg-bench-copies}
widths=640,1280,1920,2560
quality=$(sed -n 's/.*kCopyQuality = \([0-9]*\);.*/\1/p' Converter/copies/image_copies.h)
mkdir -p "$work/in"
trap 'rm -rf "$work/vg" "$work/sharp"' EXIT

bash bench/copies/make_photos.sh "$work/in" "$count"
du -sh "$work/in"

now() { date +%s.%N; }
vg_times=() sharp_times=()
for r in $(seq 1 "$rounds"); do
  rm -rf "$work/vg" "$work/sharp" && mkdir -p "$work/vg" "$work/sharp"
  t0=$(now)
  "$bin/vellagard" convert --yes --quiet --force --widths "$widths" -o "$work/vg" "$work/in"
  t1=$(now)
  node bench/copies/sharp_copies.cjs "$work/sharp" "$quality" "$widths" "$work"/in/*.jpg
  t2=$(now)
  vg_times+=("$(awk "BEGIN { print $t1 - $t0 }")") sharp_times+=("$(awk "BEGIN { print $t2 - $t1 }")")
  echo "round $r: vellagard ${vg_times[-1]} s, sharp ${sharp_times[-1]} s"
done
# The same conversion again over the folder the last round filled: nothing is decoded.
t0=$(now)
"$bin/vellagard" convert --yes --quiet --widths "$widths" -o "$work/vg" "$work/in"
t1=$(now)
again=$(awk "BEGIN { print $t1 - $t0 }")
echo "again, nothing changed: $again s ($(awk "BEGIN { printf \"%.3f\", $again / ${vg_times[-1]} }") x the last round)"
python3 - "${vg_times[*]}" "${sharp_times[*]}" "$(du -sb "$work/vg" | cut -f1)" \
  "$(du -sb "$work/sharp" | cut -f1)" <<'PY'
import statistics, sys
vg = statistics.median(map(float, sys.argv[1].split()))
sh = statistics.median(map(float, sys.argv[2].split()))
print(f"median: vellagard {vg:.2f} s, sharp {sh:.2f} s: {vg / sh:.2f} x sharp's time")
print(f"bytes: vellagard's folder {int(sys.argv[3]):,} (originals included), sharp's copies {int(sys.argv[4]):,}")
PY
