#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests through CTest,
# then each extra stage in scripts/test.d/ (fuzzing, viewer, browser, window tests).
set -euo pipefail
cd "$(dirname "$0")/.."

stage() { echo; echo "==> $1"; }
# Runs one stage and says how long it took.
timed() {
  local name=$1 t=$SECONDS
  shift
  stage "$name"
  "$@"
  echo "    ($name took $((SECONDS - t)) s)"
}
start=$SECONDS
timed "install dependencies" bash scripts/install-deps.sh
timed "build" bash scripts/build.sh
# The Windows libraries take longest of all on a fresh machine: built now, in the
# background and nice'd, they overlap the CTest tests, the fuzzers and the browsers, which
# are bound by fixed times and waits. Stages 40, 60 and 65 run scripts/build-windows-deps.sh
# themselves, which waits on the cache's locks and then finds the builds done.
deps_log=build/windows-deps.log
setsid nice bash scripts/build-windows-deps.sh >"$deps_log" 2>&1 &
deps=$!
trap 'kill -- -"$deps" 2>/dev/null || true' EXIT
echo "    Windows libraries: building in the background (log in $deps_log)"
preset=default; [ "${CI:-}" = "true" ] && preset=ci
timed "C++ tests (ctest)" ctest --preset "$preset" -j2 --timeout 600
for s in scripts/test.d/*.sh; do
  [ -e "$s" ] || continue
  timed "$(basename "$s" .sh)" bash "$s"
done
deps_status=0
wait "$deps" || deps_status=$?
[ "$deps_status" = 0 ] || echo "    the background build of the Windows libraries failed (see $deps_log)"
echo
echo "All test stages passed in $((SECONDS - start)) s."
