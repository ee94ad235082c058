#!/usr/bin/env bash
# Installs every Debian and npm package the build, the demo and the tests need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail
cd "$(dirname "$0")/.."

PKGS=(
  build-essential cmake ninja-build pkg-config git ccache
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  clang clang-format clang-tidy libclang-rt-14-dev shellcheck
  imagemagick libavif-bin libtiff-tools libvips-tools libimage-exiftool-perl
  libjpeg62-turbo-dev libpng-dev libgif-dev libtiff-dev libwebp-dev libavif-dev
  libwxgtk3.2-dev xvfb xauth xdotool x11-apps
  chromium nodejs
  firefox-esr webkit2gtk-driver
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 dpkg-dev lintian
  nasm
  python3 hyperfine time
  apache2-bin nginx-light
  libfreetype-dev fonts-dejavu-core
  lua5.3
)

# The Windows libraries (scripts/build-windows-deps.sh) are built from Debian's source
# packages, which apt fetches only with a deb-src entry.
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
update=0
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  echo "install-deps: adding Debian's source packages to apt (/etc/apt/sources.list.d/vellagard-src.sources)"
  $SUDO tee /etc/apt/sources.list.d/vellagard-src.sources >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  update=1
fi

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# npm comes with the nodejs package of NodeSource's builds, and separately with Debian's.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ] || [ "$update" = 1 ]; then
  $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  # The web servers the tests start on loopback ports are not started as services by
  # their installation (nginx's would take port 80): a policy that refuses every
  # service start stands while apt installs, unless the machine has one of its own.
  policy=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    policy=/usr/sbin/policy-rc.d
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
  fi
  status=0
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
  [ -z "$policy" ] || $SUDO rm -f "$policy"
  [ "$status" -eq 0 ] || exit "$status"
fi

# The npm packages (pinned by package-lock.json): esbuild, TypeScript and ESLint for the
# viewer; playwright-core, puppeteer-core and selenium-webdriver drive the browsers Debian
# installs, and none of them downloads one.
# shellcheck source=scripts/lib/npm-deps.sh
source scripts/lib/npm-deps.sh
npm_deps
