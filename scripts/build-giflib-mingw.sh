#!/usr/bin/env bash
# Cross-builds giflib's static library for Windows with MinGW-w64 from Debian's giflib
# source package, once, and caches the result outside the work tree. giflib comes with a
# plain makefile; its few library sources are compiled here directly.
#
#   scripts/build-giflib-mingw.sh [--prefix] i686-w64-mingw32|x86_64-w64-mingw32
#
# Prints the install prefix on its last line: lib/libgif.a, include/gif_lib.h (with
# --prefix, only the prefix, building nothing). The cache key holds Debian's version, the
# triplet and the options. Called by scripts/build-windows-deps.sh.
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=scripts/lib/cached-build.sh
. "$here/lib/cached-build.sh"
# shellcheck source=scripts/lib/debian-source.sh
. "$here/lib/debian-source.sh"
vg_parse_triplet build-giflib-mingw.sh "$@"

cflags=(-O2 -DNDEBUG -std=gnu99)
sources=(dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize)

build_giflib() {
  local prefix=$1 build=$2 src name
  src="$(vg_cache_root)/src-giflib"
  vg_debian_source giflib "$src"
  mkdir -p "$prefix/lib" "$prefix/include"
  local objects=()
  for name in "${sources[@]}"; do
    "$vg_triplet-gcc" "${cflags[@]}" -c "$src/$name.c" -o "$build/$name.o"
    objects+=("$build/$name.o")
  done
  "$vg_triplet-ar" rcs "$prefix/lib/libgif.a" "${objects[@]}"
  cp "$src/gif_lib.h" "$prefix/include/"
}

vg_cached_build "${vg_prefix_only[@]}" giflib libgif-dev "$vg_triplet" build_giflib \
  "${cflags[@]}" "${sources[@]}"
