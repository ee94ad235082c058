#!/usr/bin/env bash
# Builds the libraries the Windows programs link, once per machine, into the cache
# (VG_CACHE_DIR, default ~/.cache/vellagard): Lua 5.3 and minizip (seconds), a static
# wxMSW (several minutes) and the static image libraries (libjpeg-turbo, libpng, giflib,
# libtiff, libwebp, FreeType: seconds each), each from Debian's source package with MinGW-w64.
#
#   scripts/build-windows-deps.sh [--engine-libs] [TRIPLET...]
#
# Default triplets: x86_64-w64-mingw32 i686-w64-mingw32. --engine-libs builds only what the
# setup engine links (Lua, minizip), enough for the launcher-mingw-* presets.
# Run it before `cmake --preset windows-*`, which only looks for these builds. A build that
# is cached returns at once; one that another run is making is waited for.
set -euo pipefail
here=$(dirname "$0")
# libtiff comes after libjpeg-turbo, which it uses.
scripts=(build-lua-mingw.sh build-minizip-mingw.sh build-wxmsw.sh build-libjpeg-turbo-mingw.sh
         build-libpng-mingw.sh build-giflib-mingw.sh build-libtiff-mingw.sh build-libwebp-mingw.sh
         build-freetype-mingw.sh)
if [ "${1:-}" = --engine-libs ]; then scripts=(build-lua-mingw.sh build-minizip-mingw.sh); shift; fi
triplets=("$@")
[ ${#triplets[@]} -gt 0 ] || triplets=(x86_64-w64-mingw32 i686-w64-mingw32)
for triplet in "${triplets[@]}"; do
  for script in "${scripts[@]}"; do
    t=$SECONDS
    prefix=$(bash "$here/$script" "$triplet" | tail -1)
    echo "build-windows-deps: $triplet ${script%.sh}: $prefix ($((SECONDS - t)) s)"
  done
done
