#!/usr/bin/env bash
# The Windows deliverables: cross-builds the 32-bit programs (windows-x86) with the 32-bit
# Windows libraries (scripts/build-windows-deps.sh; a build that scripts/test.sh started
# early is waited for) and packages them into setup.exe. They are not run here: this
# machine's kernel runs no 32-bit programs; 60-windows.sh and 65-setup-windows.sh run the
# same sources built for 64-bit under Wine. Prints how long each step took.
set -euo pipefail
cd "$(dirname "$0")/../.."

step() { local name=$1; shift; local t=$SECONDS; "$@"; echo "    $name: $((SECONDS - t)) s"; }
step "Windows libraries (32-bit)" bash scripts/build-windows-deps.sh i686-w64-mingw32
cmake --preset windows-x86 >/dev/null
step "windows-x86 build" cmake --build --preset windows-x86
step "windows-x86 package" cmake --build --preset windows-x86 --target package-windows
