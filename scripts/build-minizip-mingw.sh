#!/usr/bin/env bash
# Cross-builds minizip's zip reader (unzip.c, ioapi.c) as a static library for Windows with
# MinGW-w64 from Debian's minizip source package, against the zlib of Debian's
# libz-mingw-w64-dev, once, and caches the result outside the work tree.
#
#   scripts/build-minizip-mingw.sh [--prefix] i686-w64-mingw32|x86_64-w64-mingw32
#
# Prints the install prefix on its last line: lib/libminizip.a, include/minizip/*.h (with
# --prefix, only the prefix, building nothing). The cache key holds Debian's version, the
# triplet and the options. Called by scripts/build-windows-deps.sh.
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=scripts/lib/cached-build.sh
. "$here/lib/cached-build.sh"
# shellcheck source=scripts/lib/debian-source.sh
. "$here/lib/debian-source.sh"
vg_parse_triplet build-minizip-mingw.sh "$@"

cflags=(-O2 -DNDEBUG -DNOUNCRYPT)

build_minizip() {
  local prefix=$1 build=$2 src name
  [ -f "/usr/$vg_triplet/include/zlib.h" ] ||
    { echo "build-minizip-mingw: zlib for $vg_triplet missing (run scripts/install-deps.sh)" >&2; exit 1; }
  src="$(vg_cache_root)/src-minizip"
  vg_debian_source minizip "$src"
  mkdir -p "$prefix/lib" "$prefix/include/minizip"
  for name in unzip ioapi; do
    "$vg_triplet-gcc" "${cflags[@]}" -c "$src/$name.c" -o "$build/$name.o"
  done
  "$vg_triplet-ar" rcs "$prefix/lib/libminizip.a" "$build/unzip.o" "$build/ioapi.o"
  cp "$src"/{unzip.h,ioapi.h} "$prefix/include/minizip/"
}

vg_cached_build "${vg_prefix_only[@]}" minizip libminizip-dev "$vg_triplet" build_minizip "${cflags[@]}"
