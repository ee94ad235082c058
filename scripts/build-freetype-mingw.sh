#!/usr/bin/env bash
# Cross-builds FreeType's static library for Windows with MinGW-w64 from Debian's freetype
# source package, once, and caches the result outside the work tree. The watermark drawn
# into copies needs only TrueType outlines: no bzip2, PNG, Brotli or HarfBuzz; its gzip
# module takes Debian's MinGW zlib, which the other libraries link too.
#
#   scripts/build-freetype-mingw.sh [--prefix] i686-w64-mingw32|x86_64-w64-mingw32
#
# Prints the install prefix on its last line: lib/libfreetype.a, include/freetype2/ (with
# --prefix, only the prefix, building nothing). The cache key holds Debian's version, the
# triplet and the options. Called by scripts/build-windows-deps.sh.
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=scripts/lib/cached-build.sh
. "$here/lib/cached-build.sh"
# shellcheck source=scripts/lib/debian-source.sh
. "$here/lib/debian-source.sh"
# shellcheck source=scripts/lib/mingw-cmake.sh
. "$here/lib/mingw-cmake.sh"
vg_parse_triplet build-freetype-mingw.sh "$@"

vg_mingw_cmake_options
options=("${vg_cmake_options[@]}" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON
         -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON)

build_freetype() {
  local prefix=$1 src
  src="$(vg_cache_root)/src-freetype"
  vg_debian_source freetype "$src"
  vg_mingw_cmake freetype "$src" "$prefix" "${options[@]}"
  vg_mingw_cmake_build freetype
  vg_mingw_cmake_install freetype
}

vg_cached_build "${vg_prefix_only[@]}" freetype libfreetype-dev "$vg_triplet" build_freetype "${options[@]}"
