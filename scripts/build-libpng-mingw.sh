#!/usr/bin/env bash
# Cross-builds libpng's static library for Windows with MinGW-w64 from Debian's libpng1.6
# source package, against the zlib of Debian's libz-mingw-w64-dev, once, and caches the
# result outside the work tree.
#
#   scripts/build-libpng-mingw.sh [--prefix] i686-w64-mingw32|x86_64-w64-mingw32
#
# Prints the install prefix on its last line: lib/libpng16.a, include/png.h (with --prefix,
# only the prefix, building nothing). The cache key holds Debian's version, the triplet and
# the options. Called by scripts/build-windows-deps.sh.
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=scripts/lib/cached-build.sh
. "$here/lib/cached-build.sh"
# shellcheck source=scripts/lib/debian-source.sh
. "$here/lib/debian-source.sh"
# shellcheck source=scripts/lib/mingw-cmake.sh
. "$here/lib/mingw-cmake.sh"
vg_parse_triplet build-libpng-mingw.sh "$@"

vg_mingw_cmake_options
options=("${vg_cmake_options[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF
         -DPNG_TESTS=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON)

build_libpng() {
  local prefix=$1 src
  [ -f "/usr/$vg_triplet/include/zlib.h" ] ||
    { echo "build-libpng-mingw: zlib for $vg_triplet missing (run scripts/install-deps.sh)" >&2; exit 1; }
  src="$(vg_cache_root)/src-libpng1.6"
  vg_debian_source libpng1.6 "$src"
  vg_mingw_cmake libpng "$src" "$prefix" "${options[@]}"
  vg_mingw_cmake_build libpng
  vg_mingw_cmake_install libpng
}

vg_cached_build "${vg_prefix_only[@]}" libpng libpng-dev "$vg_triplet" build_libpng "${options[@]}"
