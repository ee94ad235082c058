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
# Every CMake build of the run (Linux, fuzz, Windows) compiles through ccache, keyed on
# paths relative to the tree, so a second checkout on the same machine reuses the objects.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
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
# The fuzz stages run for a fixed time each, two at a time (one per core), where the first
# of them stands in the order; their fuzzers are built first, once. Each stage's output is
# shown when it ends.
fuzz_stages() {
  local targets
  targets=$(sed -n 's/^build_fuzz //p' scripts/test.d/*-fuzz-*.sh | tr '\n' ' ')
  stage "fuzz builds"
  # shellcheck disable=SC2086 # one word per target
  (cmake --preset fuzz >/dev/null && cmake --build --preset fuzz --target $targets) || return 1
  export VG_FUZZ_BUILT=1
  local dir status=0 pending=("$@")
  dir=$(mktemp -d)
  while [ ${#pending[@]} -gt 0 ]; do
    local batch=("${pending[@]:0:2}") pids=() t=$SECONDS
    pending=("${pending[@]:2}")
    for f in "${batch[@]}"; do
      bash "$f" >"$dir/$(basename "$f").log" 2>&1 &
      pids+=($!)
    done
    for i in "${!batch[@]}"; do
      local name rc=0
      name=$(basename "${batch[$i]}" .sh)
      wait "${pids[$i]}" || rc=$?
      stage "$name"
      cat "$dir/$name.sh.log"
      echo "    ($name took $((SECONDS - t)) s, beside the other stage of its pair)"
      [ "$rc" = 0 ] || status=1
    done
  done
  rm -rf "$dir"
  unset VG_FUZZ_BUILT
  return "$status"
}
fuzzed=0
for s in scripts/test.d/*.sh; do
  [ -e "$s" ] || continue
  case $s in
    *-fuzz-* | *-fuzz.sh)
      if [ "$fuzzed" = 0 ]; then
        fuzzed=1
        timed "fuzz stages, two at a time" fuzz_stages scripts/test.d/*-fuzz-*.sh scripts/test.d/*-fuzz.sh
      fi
      ;;
    *) timed "$(basename "$s" .sh)" bash "$s" ;;
  esac
done
deps_status=0
wait "$deps" || deps_status=$?
[ "$deps_status" = 0 ] || echo "    the background build of the Windows libraries failed (see $deps_log)"
echo
echo "All test stages passed in $((SECONDS - start)) s."
