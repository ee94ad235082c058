#!/usr/bin/env bash
# The Windows programs under Wine: cross-builds the sources for 64-bit (windows-x64) and
# runs them under Wine (this machine's kernel runs no 32-bit programs). First it builds
# the 64-bit Windows libraries (scripts/build-windows-deps.sh: once per machine, cached
# under ~/.cache/vellagard; a build that scripts/test.sh started early is waited for).
# The 32-bit deliverables are built and packaged by 70-windows-x86.sh, last, so that the
# Wine tests here and in 65-setup-windows.sh overlap the 32-bit libraries' build on a
# fresh machine. Prints how long each step took.
set -euo pipefail
cd "$(dirname "$0")/../.."

step() { local name=$1; shift; local t=$SECONDS; "$@"; echo "    $name: $((SECONDS - t)) s"; }
step "Windows libraries (64-bit)" bash scripts/build-windows-deps.sh x86_64-w64-mingw32
cmake --preset windows-x64 >/dev/null
step "windows-x64 build" cmake --build --preset windows-x64
step "Wine tests" python3 tests/windows/wine_test.py
