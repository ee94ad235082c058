#!/usr/bin/env bash
# Cross-builds libtiff's static library for Windows with MinGW-w64 from Debian's tiff
# source package, once, and caches the result outside the work tree. Its codecs: the
# built-in ones (LZW, PackBits, CCITT and the other simple ones), Deflate and PixarLog with
# the zlib of Debian's libz-mingw-w64-dev, and JPEG with the libjpeg of
# scripts/build-libjpeg-turbo-mingw.sh (built first when missing); no LZMA, ZSTD, WebP,
# JBIG or LERC.
#
#   scripts/build-libtiff-mingw.sh [--prefix] i686-w64-mingw32|x86_64-w64-mingw32
#
# Prints the install prefix on its last line: lib/libtiff.a, include/tiff*.h (with
# --prefix, only the prefix, building nothing). The cache key holds Debian's version, the
# triplet, the options and the libjpeg build it uses. Called by
# scripts/build-windows-deps.sh.
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=scripts/lib/cached-build.sh
. "$here/lib/cached-build.sh"
# shellcheck source=scripts/lib/debian-source.sh
. "$here/lib/debian-source.sh"
# shellcheck source=scripts/lib/mingw-cmake.sh
. "$here/lib/mingw-cmake.sh"
vg_parse_triplet build-libtiff-mingw.sh "$@"

jpeg=$(bash "$here/build-libjpeg-turbo-mingw.sh" --prefix "$vg_triplet")
vg_mingw_cmake_options
options=("${vg_cmake_options[@]}"
         -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dsphinx=OFF
         -Dcxx=OFF -Dzlib=ON -Dpixarlog=ON -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF
         -Dlibdeflate=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Djbig=OFF -Dlerc=OFF
         -DJPEG_INCLUDE_DIR="$jpeg/include" -DJPEG_LIBRARY="$jpeg/lib/libjpeg.a")

build_libtiff() {
  local prefix=$1 src
  [ -f "$jpeg/.complete" ] || bash "$here/build-libjpeg-turbo-mingw.sh" "$vg_triplet" >/dev/null
  src="$(vg_cache_root)/src-tiff"
  vg_debian_source tiff "$src"
  vg_mingw_cmake libtiff "$src" "$prefix" "${options[@]}"
  vg_mingw_cmake_build libtiff tiff
  vg_mingw_cmake_install libtiff
}

vg_cached_build "${vg_prefix_only[@]}" libtiff libtiff-dev "$vg_triplet" build_libtiff "${options[@]}"
