# shellcheck shell=bash
# Fetches and unpacks a Debian source package once, for the cross-built libraries.
#
#   . scripts/lib/debian-source.sh
#   vg_debian_source PACKAGE DEST     unpacks PACKAGE's source into DEST (kept when present)
#   vg_debian_version BINARY          Debian's version of BINARY, usable in a cache key
#
# Changes nothing on the machine: the deb-src entry and dpkg-dev come from
# scripts/install-deps.sh. Needs scripts/lib/cached-build.sh for its lock.

vg_debian_version() {
  local v
  v=$(apt-cache show --no-all-versions "$1" 2>/dev/null | sed -n 's/^Version: //p' | head -1)
  v=${v:-unknown}
  echo "${v//[:+~]/_}"
}

vg_debian_source() {
  local package=$1 dest=$2
  [ -d "$dest" ] && return 0
  if ! command -v dpkg-source >/dev/null || ! apt-cache showsrc "$package" 2>/dev/null | grep -q '^Package:'; then
    echo "no source of $package from apt (no deb-src entry or no dpkg-dev): run scripts/install-deps.sh" >&2
    return 1
  fi
  # The builds of both triplets share the source: one fetch at a time.
  mkdir -p "$(dirname "$dest")"
  vg_lock 8 "$dest.lock" "the source of $package"
  if [ ! -d "$dest" ]; then
    rm -rf "$dest.tmp" && mkdir -p "$dest.tmp"
    (cd "$dest.tmp" && apt-get source -qq "$package" >/dev/null)
    local dir
    dir=$(find "$dest.tmp" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -1)
    [ -n "$dir" ] || { echo "no source of $package unpacked" >&2; vg_unlock 8; return 1; }
    mv "$dir" "$dest" && rm -rf "$dest.tmp"
  fi
  vg_unlock 8
}
