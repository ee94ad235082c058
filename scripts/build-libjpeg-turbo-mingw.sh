#!/usr/bin/env bash
# Cross-builds libjpeg-turbo's static libraries, libjpeg (the libjpeg 6b interface) and
# libturbojpeg, for Windows with MinGW-w64 from Debian's libjpeg-turbo source package (with
# its SIMD code, which nasm assembles), once, and caches the result outside the work tree.
#
#   scripts/build-libjpeg-turbo-mingw.sh [--prefix] i686-w64-mingw32|x86_64-w64-mingw32
#
# Prints the install prefix on its last line: lib/libjpeg.a, lib/libturbojpeg.a,
# include/{jpeglib,jconfig,jmorecfg,jerror,turbojpeg}.h (with --prefix, only the prefix,
# building nothing). The cache key holds Debian's version, the triplet and the options.
# Called by scripts/build-windows-deps.sh.
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=scripts/lib/cached-build.sh
. "$here/lib/cached-build.sh"
# shellcheck source=scripts/lib/debian-source.sh
. "$here/lib/debian-source.sh"
# shellcheck source=scripts/lib/mingw-cmake.sh
. "$here/lib/mingw-cmake.sh"
vg_parse_triplet build-libjpeg-turbo-mingw.sh "$@"

vg_mingw_cmake_options
options=("${vg_cmake_options[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON
         -DWITH_JAVA=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON)

build_libjpeg_turbo() {
  local prefix=$1 src
  command -v nasm >/dev/null ||
    { echo "build-libjpeg-turbo-mingw: nasm missing (run scripts/install-deps.sh)" >&2; exit 1; }
  src="$(vg_cache_root)/src-libjpeg-turbo"
  vg_debian_source libjpeg-turbo "$src"
  vg_mingw_cmake libjpeg-turbo "$src" "$prefix" "${options[@]}"
  # Only the two libraries: the installation would want the command-line tools as well.
  vg_mingw_cmake_build libjpeg-turbo jpeg-static turbojpeg-static
  mkdir -p "$prefix/lib" "$prefix/include"
  cp build/libjpeg.a build/libturbojpeg.a "$prefix/lib/"
  cp "$src"/{jpeglib.h,jmorecfg.h,jerror.h,turbojpeg.h} build/jconfig.h "$prefix/include/"
}

vg_cached_build "${vg_prefix_only[@]}" libjpeg-turbo libjpeg62-turbo-dev "$vg_triplet" \
  build_libjpeg_turbo "${options[@]}"
