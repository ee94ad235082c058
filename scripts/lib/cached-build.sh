# shellcheck shell=bash
# The cache of the Windows libraries (wxMSW, Lua, minizip, the image libraries) that the
# scripts under scripts/ cross-build once and keep outside the work tree (VG_CACHE_DIR,
# default ~/.cache/vellagard).
#
#   . scripts/lib/cached-build.sh
#   vg_lock FD FILE WHAT          holds an exclusive lock on FILE through FD, saying once on
#                                 stderr when it waits for WHAT; vg_unlock FD lets it go
#   vg_cached_build [--prefix] NAME BINARY TRIPLET BUILD_FUNCTION KEY...
#
# vg_cached_build prints the prefix $VG_CACHE_DIR/NAME-VERSION-TRIPLET-HASH, where VERSION is
# Debian's version of BINARY and HASH is taken over KEY... (the options and everything else
# that changes the result). With --prefix it only prints it. Otherwise, under the lock of
# NAME and TRIPLET (another checkout or a parallel stage waits there and then finds the
# finished build), it runs BUILD_FUNCTION PREFIX BUILD_DIR in a fresh BUILD_DIR unless the
# prefix holds a `.complete` mark, and writes the mark when the function succeeded. The
# callers run under `set -e`: a failing build ends the script.

vg_cache_root() { echo "${VG_CACHE_DIR:-$HOME/.cache/vellagard}"; }

vg_lock() {
  local fd=$1 file=$2 what=$3
  eval "exec $fd>\"\$file\""
  if ! flock -n "$fd"; then
    echo "waiting for another build of $what (lock $file)" >&2
    flock "$fd"
  fi
}

vg_unlock() { eval "exec $1>&-"; }

vg_cached_build() {
  local print_only=0
  if [ "$1" = --prefix ]; then print_only=1; shift; fi
  local name=$1 binary=$2 triplet=$3 build_function=$4
  shift 4
  local root version hash prefix build
  root=$(vg_cache_root)
  version=$(vg_debian_version "$binary")
  hash=$(printf '%s\n' "$@" | sha1sum | cut -c1-10)
  prefix="$root/$name-$version-$triplet-$hash"
  if [ "$print_only" = 1 ]; then
    echo "$prefix"
    return 0
  fi
  mkdir -p "$root"
  vg_lock 9 "$root/$name-$triplet.lock" "$name for $triplet"
  if [ ! -f "$prefix/.complete" ]; then
    echo "$name: building $version for $triplet into $prefix" >&2
    build="$root/build-$name-$triplet-$hash"
    rm -rf "$build" "$prefix"
    mkdir -p "$build"
    # Not in a condition, so that `set -e` holds inside the build function: a failing
    # step ends the script, which lets the lock go with it.
    (cd "$build" && "$build_function" "$prefix" "$build")
    touch "$prefix/.complete"
    rm -rf "$build"
  fi
  vg_unlock 9
  echo "$prefix"
}

# The command line of the build scripts: [--prefix] TRIPLET. Sets vg_triplet and
# vg_prefix_only (the --prefix flag to hand to vg_cached_build, or nothing).
# shellcheck disable=SC2034 # both are read by the calling script
vg_parse_triplet() {
  local usage=$1
  shift
  vg_prefix_only=()
  if [ "${1:-}" = --prefix ]; then vg_prefix_only=(--prefix); shift; fi
  vg_triplet=${1:-}
  case "$vg_triplet" in
    i686-w64-mingw32 | x86_64-w64-mingw32) ;;
    *) echo "usage: $usage [--prefix] i686-w64-mingw32|x86_64-w64-mingw32" >&2; exit 2 ;;
  esac
}
