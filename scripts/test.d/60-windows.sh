#!/usr/bin/env bash
# The Windows programs: cross-builds the deliverables (windows-x86, 32-bit) and the same
# sources for 64-bit (windows-x64), packages the 32-bit build, then runs the 64-bit
# programs under Wine (this machine's kernel runs no 32-bit programs). First it builds
# the Windows libraries (scripts/build-windows-deps.sh: once per machine, cached under
# ~/.cache/vellagard; a build that scripts/test.sh started early is waited for). Prints
# how long each step took.
set -euo pipefail
cd "$(dirname "$0")/../.."

step() { local name=$1; shift; local t=$SECONDS; "$@"; echo "    $name: $((SECONDS - t)) s"; }
build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}
step "Windows libraries" bash scripts/build-windows-deps.sh x86_64-w64-mingw32 i686-w64-mingw32
step "windows-x64 build" build windows-x64
step "windows-x86 build" build windows-x86
step "windows-x86 package" cmake --build --preset windows-x86 --target package-windows
step "Wine tests" python3 tests/windows/wine_test.py
