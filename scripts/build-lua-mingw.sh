#!/usr/bin/env bash
# Cross-builds the Lua 5.3 library for Windows with MinGW-w64 from Debian's lua5.3 source
# package, once, and caches the result outside the work tree: "lua5.3.dll" (with its import
# library), which setup.exe still carries, and the static library that the setup engine
# links, so that no Lua library is ever loaded from beside it.
#
#   scripts/build-lua-mingw.sh [--prefix] i686-w64-mingw32|x86_64-w64-mingw32
#
# Prints the install prefix on its last line: bin/lua5.3.dll, lib/liblua5.3.dll.a,
# lib/liblua5.3.a, include/*.h (with --prefix, only the prefix, building nothing). The cache
# key holds Debian's version, the triplet, the options and the list of what is built. Called by scripts/build-windows-deps.sh.
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=scripts/lib/cached-build.sh
. "$here/lib/cached-build.sh"
# shellcheck source=scripts/lib/debian-source.sh
. "$here/lib/debian-source.sh"
vg_parse_triplet build-lua-mingw.sh "$@"

cflags=(-O2 -DNDEBUG -DLUA_BUILD_AS_DLL -DLUA_COMPAT_5_2)
# The static library: the same sources without the DLL's exports, so that a program linking
# it exports nothing of Lua.
static_cflags=(-O2 -DNDEBUG -DLUA_COMPAT_5_2)
# Address space layout randomisation and no-execute data, as the programs have.
# shellcheck disable=SC2054 # one linker option each
ldflags=(-shared -static-libgcc -s -Wl,--dynamicbase -Wl,--nxcompat)
# shellcheck disable=SC2054
[ "$vg_triplet" = x86_64-w64-mingw32 ] && ldflags+=(-Wl,--high-entropy-va)
core=(lapi lcode lctype ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser lstate
      lstring ltable ltm lundump lvm lzio
      lauxlib lbaselib lbitlib lcorolib ldblib liolib lmathlib loslib lstrlib ltablib lutf8lib
      loadlib linit)

build_lua() {
  local prefix=$1 build=$2 src name
  src="$(vg_cache_root)/src-lua5.3"
  vg_debian_source lua5.3 "$src"
  mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include"
  mkdir -p "$build/dll" "$build/static"
  local objects=() static_objects=()
  for name in "${core[@]}"; do
    "$vg_triplet-gcc" "${cflags[@]}" -c "$src/src/$name.c" -o "$build/dll/$name.o"
    "$vg_triplet-gcc" "${static_cflags[@]}" -c "$src/src/$name.c" -o "$build/static/$name.o"
    objects+=("$build/dll/$name.o")
    static_objects+=("$build/static/$name.o")
  done
  "$vg_triplet-gcc" "${ldflags[@]}" -o "$build/lua5.3.dll" "${objects[@]}" \
    -Wl,--out-implib,"$build/liblua5.3.dll.a"
  "$vg_triplet-ar" rcs "$build/liblua5.3.a" "${static_objects[@]}"
  cp "$build/lua5.3.dll" "$prefix/bin/"
  cp "$build/liblua5.3.dll.a" "$build/liblua5.3.a" "$prefix/lib/"
  cp "$src"/src/{lua.h,luaconf.h,lualib.h,lauxlib.h,lua.hpp} "$prefix/include/"
}

vg_cached_build "${vg_prefix_only[@]}" lua5.3 liblua5.3-dev "$vg_triplet" build_lua \
  "${cflags[@]}" "${ldflags[@]}" static: "${static_cflags[@]}" lib/liblua5.3.a
