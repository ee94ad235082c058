#!/usr/bin/env bash
# Copies of N photos of 4000 x 3000 at the default ladder (640, 1280, 1920, 2560) made by
# `vellagard convert --force` with as many workers as the machine has hardware threads,
# against the same with `--jobs 1`, and against sharp making the same widths and quality
# with as many photos in flight (each read once and cloned per width), in the same run,
# taking turns ROUNDS times; the medians are compared, and each one's peak resident memory
# is reported. The photos are the 8 seeded ones of bench/copies/make_photos.sh, repeated.
# Usage: bash bench/workers/run.sh [N] [ROUNDS]   (after scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
count=${1:-200}
rounds=${2:-1}
bin=$PWD/build/bin
work=${VG_BENCH_DIR:-/tmp/vg-bench-workers}
widths=640,1280,1920,2560
quality=$(sed -n 's/.*kCopyQuality = \([0-9]*\);.*/\1/p' Converter/copies/image_copies.h)
threads=$(nproc)
mkdir -p "$work/seed" "$work/in"
trap 'rm -rf "$work/vg" "$work/sharp"' EXIT

bash bench/copies/make_photos.sh "$work/seed" 8
if [ "$(find "$work/in" -name '*.jpg' | wc -l)" != "$count" ]; then
  rm -f "$work"/in/*.jpg
  for i in $(seq 1 "$count"); do
    cp "$work/seed/photo$(((i - 1) % 8 + 1)).jpg" "$work/in/$(printf 'photo%04d' "$i").jpg"
  done
fi
du -sh "$work/in"

now() { date +%s.%N; }
# Runs a command, prints "SECONDS PEAK_KB".
timed() {
  local t0 t1 peak
  t0=$(now)
  peak=$(/usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1)
  t1=$(now)
  echo "$(awk "BEGIN { print $t1 - $t0 }") $peak"
}
many=() one=() peer=()
for r in $(seq 1 "$rounds"); do
  rm -rf "$work/vg" && mkdir -p "$work/vg"
  many+=("$(timed "$bin/vellagard" convert --yes --quiet --force --widths "$widths" -o "$work/vg" "$work/in")")
  rm -rf "$work/vg" && mkdir -p "$work/vg"
  one+=("$(timed "$bin/vellagard" convert --yes --quiet --force --jobs 1 --widths "$widths" -o "$work/vg" "$work/in")")
  rm -rf "$work/sharp" && mkdir -p "$work/sharp"
  peer+=("$(timed node bench/workers/sharp_inflight.cjs "$work/sharp" "$quality" "$widths" "$threads" "$work"/in/*.jpg)")
  echo "round $r: vellagard (${threads} workers) ${many[-1]% *} s, --jobs 1 ${one[-1]% *} s, sharp (${threads} in flight) ${peer[-1]% *} s"
done
python3 - "$threads" "${many[*]}" "${one[*]}" "${peer[*]}" <<'PY'
import statistics, sys
threads = sys.argv[1]
def parse(text):
    v = text.split()
    return [float(x) for x in v[0::2]], [int(x) for x in v[1::2]]
(many, many_kb), (one, one_kb), (peer, peer_kb) = map(parse, sys.argv[2:5])
m, o, p = statistics.median(many), statistics.median(one), statistics.median(peer)
print(f"median: vellagard {m:.1f} s ({threads} workers), --jobs 1 {o:.1f} s, sharp {p:.1f} s")
print(f"vellagard / sharp: {m / p:.2f} x (target <= 0.8); / --jobs 1: {m / o:.2f} x (target <= 0.55)")
print(f"peak resident: vellagard {max(many_kb) / 1024:.0f} MB ({threads} workers), "
      f"--jobs 1 {max(one_kb) / 1024:.0f} MB, sharp {max(peer_kb) / 1024:.0f} MB")
PY
