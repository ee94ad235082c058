#!/usr/bin/env bash
# What each crafted picture of fuzz/hostile/make_hostile.py costs a conversion: for each,
# `vellagard convert --yes --quiet` alone into an empty folder under `/usr/bin/time -v`,
# printing the exit status, the copies written, the wall time and the peak resident memory.
# Target: each under 10 s and 600 MB, its original kept, no copies. Not a test.
# Usage: bash bench/hostile/run.sh [KIND...]   (after scripts/build.sh; VG_BIN_DIR=build/bin)
# A converter that ignores its budget could take far more than the machine has (a 12 GiB
# tile): each run is held to VG_BENCH_AS bytes of address space (default 8 GiB) and 600 s,
# and a run stopped there shows as failed.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${VG_BIN_DIR:-$PWD/build/bin}
work=${VG_BENCH_DIR:-/tmp/vg-bench-hostile}
limit=${VG_BENCH_AS:-$((8 << 30))}
rm -rf "$work" && mkdir -p "$work/in"
trap 'rm -rf "$work"' EXIT
python3 fuzz/hostile/make_hostile.py "$work/in" "$@"

"$bin/vellagard" --version
printf '%-26s %10s %6s %7s %9s %9s\n' picture bytes exit copies "wall s" "peak MB"
for file in "$work/in"/*; do
  out="$work/out" && rm -rf "$out"
  status=0
  timeout -s KILL 600 /usr/bin/time -v -o "$work/time.txt" prlimit --as="$limit" \
    "$bin/vellagard" convert --yes --quiet -o "$out" "$file" >/dev/null 2>"$work/err.txt" ||
    status=$?
  # One protected file is the original's; any other is a copy.
  classes=$(find "$out" -maxdepth 1 -name '*.class' 2>/dev/null | wc -l)
  wall=$(sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }')
  peak=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$work/time.txt" |
    awk '{ printf "%.0f", $1 / 1000 }')
  printf '%-26s %10s %6s %7s %9s %9s\n' "$(basename "$file")" "$(stat -c %s "$file")" \
    "$status" "$((classes > 0 ? classes - 1 : 0))" "${wall:-?}" "${peak:-?}"
  if [ -s "$work/err.txt" ]; then sed 's/^/    /' "$work/err.txt"; fi
done
