# shellcheck shell=bash
# The CMake builds of the image libraries for Windows (scripts/build-*-mingw.sh): a static
# library, optimised (-O2), without debug information, configured with the project's own
# MinGW-w64 toolchain file, its logs kept in the build folder.
#
#   . scripts/lib/mingw-cmake.sh      (after cached-build.sh and vg_parse_triplet)
#   vg_mingw_cmake_options            sets vg_cmake_options, the options every build gets
#   vg_mingw_cmake WHAT SRC PREFIX OPTION...      configures SRC into ./build
#   vg_mingw_cmake_build WHAT [TARGET...]         builds (everything, or only TARGET...)
#   vg_mingw_cmake_install WHAT                   installs into the configured prefix
#
# WHAT names the library in the messages. A failing step prints the end of its log and
# ends the calling script.

vg_mingw_toolchains="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/cmake/toolchains"

# shellcheck disable=SC2034 # read by the calling script
vg_mingw_cmake_options() {
  vg_cmake_options=(
    -G Ninja -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
    -DBUILD_SHARED_LIBS=OFF
    # Debian's MinGW zlib, the static one (the import library of zlib1.dll sits beside it).
    -DZLIB_INCLUDE_DIR="/usr/$vg_triplet/include" -DZLIB_LIBRARY="/usr/$vg_triplet/lib/libz.a"
  )
}

vg_mingw_step() {
  local what=$1 log=$2
  shift 2
  "$@" >"$log" 2>&1 || {
    tail -40 "$log" >&2
    echo "$what: failed, see $PWD/$log" >&2
    exit 1
  }
}

# The toolchain file is not among the options: they make the cache key, which every
# checkout shares.
vg_mingw_cmake() {
  local what=$1 src=$2 prefix=$3 toolchain="$vg_mingw_toolchains/mingw-${vg_triplet%%-*}.cmake"
  shift 3
  vg_mingw_step "$what: configure" configure.log \
    cmake -S "$src" -B build -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
}

vg_mingw_cmake_build() {
  local what=$1
  shift
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  vg_mingw_step "$what: build" build.log nice cmake --build build -j"${VG_JOBS:-2}" "${targets[@]}"
}

vg_mingw_cmake_install() { vg_mingw_step "$1: install" install.log cmake --install build; }
