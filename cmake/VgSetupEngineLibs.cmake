# The libraries of the setup engine for a MinGW cross build: Lua 5.3 as a static library
# and minizip's zip reader with Debian's MinGW zlib, from the cache that
# scripts/build-windows-deps.sh fills. Sets VG_LUA_PREFIX, VG_LUA_LIBRARY and
# VG_MINIZIP_PREFIX.
include(VgCachedLibrary)
vg_cached_library(build-lua-mingw.sh VG_LUA_PREFIX "Lua 5.3")
vg_cached_library(build-minizip-mingw.sh VG_MINIZIP_PREFIX "minizip")
set(VG_LUA_LIBRARY ${VG_LUA_PREFIX}/lib/liblua5.3.a)
