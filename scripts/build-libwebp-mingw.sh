#!/usr/bin/env bash
# Cross-builds libwebp's static libraries (libwebp, libwebpmux, libwebpdemux) for Windows
# with MinGW-w64 from Debian's libwebp source package, once, and caches the result outside
# the work tree. (This version has no separate libsharpyuv.)
#
#   scripts/build-libwebp-mingw.sh [--prefix] i686-w64-mingw32|x86_64-w64-mingw32
#
# Prints the install prefix on its last line: lib/libwebp.a, lib/libwebpmux.a,
# lib/libwebpdemux.a, include/webp/*.h (with --prefix, only the prefix, building nothing).
# The cache key holds Debian's version, the triplet and the options. Called by
# scripts/build-windows-deps.sh.
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=scripts/lib/cached-build.sh
. "$here/lib/cached-build.sh"
# shellcheck source=scripts/lib/debian-source.sh
. "$here/lib/debian-source.sh"
# shellcheck source=scripts/lib/mingw-cmake.sh
. "$here/lib/mingw-cmake.sh"
vg_parse_triplet build-libwebp-mingw.sh "$@"

vg_mingw_cmake_options
options=("${vg_cmake_options[@]}" -DWEBP_BUILD_LIBWEBPMUX=ON -DWEBP_BUILD_ANIM_UTILS=OFF
         -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF
         -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF
         -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF)

build_libwebp() {
  local prefix=$1 src
  src="$(vg_cache_root)/src-libwebp"
  vg_debian_source libwebp "$src"
  vg_mingw_cmake libwebp "$src" "$prefix" "${options[@]}"
  vg_mingw_cmake_build libwebp
  vg_mingw_cmake_install libwebp
}

vg_cached_build "${vg_prefix_only[@]}" libwebp libwebp-dev "$vg_triplet" build_libwebp "${options[@]}"
