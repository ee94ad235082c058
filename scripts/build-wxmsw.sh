#!/usr/bin/env bash
# Cross-builds a static wxWidgets for Windows (wxMSW) from Debian's wxwidgets3.2 source
# package with MinGW-w64, once, and caches the installed result outside the work tree.
#
#   scripts/build-wxmsw.sh [--prefix] i686-w64-mingw32|x86_64-w64-mingw32
#
# Prints the install prefix on its last line (with --prefix, only the prefix, building
# nothing). Only the base and core libraries are built, with the features the desktop
# program uses (the wx classes of Converter/ui) and without debug information; the cache
# key holds Debian's version, the triplet and everything below. Called by
# scripts/build-windows-deps.sh.
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=scripts/lib/cached-build.sh
. "$here/lib/cached-build.sh"
# shellcheck source=scripts/lib/debian-source.sh
. "$here/lib/debian-source.sh"
vg_parse_triplet build-wxmsw.sh "$@"

options=(
  --host="$vg_triplet" --disable-shared --enable-unicode --disable-debug --disable-debug_info
  --enable-optimise --disable-tests --disable-sys-libs
  # No image, compression, XML or regular-expression libraries: the program draws its own
  # pictures and reads its icons from its resources.
  --without-libpng --without-libjpeg --without-libtiff --without-zlib --without-expat
  --without-libxpm --without-liblzma --without-opengl --without-regex
  --disable-gif --disable-iff --disable-pcx --disable-pnm --disable-tga --disable-xpm
  # Libraries the program does not link.
  --disable-webview --disable-stc --disable-richtext --disable-propgrid --disable-ribbon
  --disable-aui --disable-xrc --disable-html --disable-htmlhelp --disable-mediactrl
  --disable-sound --disable-debugreport --disable-dbghelp --disable-svg --disable-webrequest
  --disable-secretstore --disable-sockets --disable-ipc --disable-fs_inet --disable-protocol
  --disable-url --disable-fswatcher --disable-snglinst --disable-dialupman
  --disable-zipstream --disable-tarstream --disable-arcstream --disable-fs_archive --disable-fs_zip
  # Controls and dialogs the program does not use. (The tree control stays: wxDirDialog
  # builds the generic directory control on it.)
  --disable-grid --disable-dataviewctrl --disable-calendar --disable-datepick --disable-timepick
  --disable-treelist --disable-checklst --disable-wizarddlg --disable-printarch
  --disable-postscript --disable-help --disable-mshtmlhelp --disable-docview --disable-mdi
  --disable-mdidoc --disable-splash --disable-tipdlg --disable-tipwindow --disable-animatectrl
  --disable-bannerwindow --disable-bmpcombobox --disable-odcombobox --disable-richtooltip
  --disable-richmsgdlg --disable-commandlinkbutton --disable-infobar --disable-notifmsg
  --disable-taskbaricon --disable-taskbarbutton --disable-splitter --disable-sash --disable-collpane
  --disable-actindicator --disable-addremovectrl --disable-rearrangectrl --disable-editablebox
  --disable-searchctrl --disable-spinctrl --disable-slider --disable-joystick --disable-fontpicker
  --disable-filepicker --disable-dirpicker --disable-colourpicker --disable-fontdlg --disable-finddlg
  --disable-numberdlg --disable-busyinfo --disable-aboutdlg --disable-progressdlg --disable-toolbar
  --disable-toolbook --disable-treebook --disable-listbook --disable-choicebook --disable-notebook
  --disable-metafile --disable-dragimage --disable-uiactionsim --disable-accessibility
  --disable-graphics_d2d --disable-filectrl --disable-filehistory --disable-logwin --disable-logdialog
  --disable-prefseditor --disable-creddlg --disable-miniframe --disable-hotkey --disable-privatefonts
)
# Only the base and core libraries: the net and adv libraries are left out of the build
# and the installation.
skip=(__netlib___depname= __install_netlib___depname= __advlib___depname= __install_advlib___depname=)

build_wxmsw() {
  local prefix=$1 build=$2 src
  src="$(vg_cache_root)/src-wxwidgets3.2/src"
  vg_debian_source wxwidgets3.2 "$src"
  CC="$vg_triplet-gcc-posix" CXX="$vg_triplet-g++-posix" \
    "$src/configure" --prefix="$prefix" "${options[@]}" >configure.log 2>&1 ||
    { tail -30 configure.log >&2; echo "build-wxmsw: configure failed, see $build/configure.log" >&2; exit 1; }
  nice make -j"${VG_JOBS:-2}" "${skip[@]}" >make.log 2>&1 ||
    { tail -40 make.log >&2; echo "build-wxmsw: make failed, see $build/make.log" >&2; exit 1; }
  make install "${skip[@]}" >install.log 2>&1 ||
    { tail -20 install.log >&2; echo "build-wxmsw: make install failed, see $build/install.log" >&2; exit 1; }
}

# Built by the compilers of the POSIX thread model, as the programs are
# (cmake/toolchains/mingw-common.cmake): one C++ runtime for both.
vg_cached_build "${vg_prefix_only[@]}" wxmsw libwxgtk3.2-dev "$vg_triplet" build_wxmsw \
  "${options[@]}" "${skip[@]}" compilers=posix
