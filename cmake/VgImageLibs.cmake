# The image libraries, as imported targets with the same names on every platform, so that
# a program links them with one line whatever it is built for:
#
#   vg::jpeg   libjpeg-turbo: the libjpeg interface and TurboJPEG
#   vg::png    libpng
#   vg::gif    giflib
#   vg::tiff   libtiff (with zlib and libjpeg for its Deflate and JPEG codecs)
#   vg::webp   libwebp, libwebpmux and libwebpdemux (and libsharpyuv where it is separate)
#   vg::avif   libavif with its decoder: only where the library is found (see below)
#   vg::zlib   zlib
#   vg::freetype  FreeType, for the watermark drawn into copies' pixels
#
# Linux: Debian's packages through pkg-config (giflib and zlib through CMake's own find
# modules; TurboJPEG is added to vg::jpeg when libturbojpeg0-dev is installed).
#
# Windows cross builds: the static libraries that scripts/build-windows-deps.sh builds from
# Debian's source packages into the cache outside the work tree, and the static zlib of
# Debian's libz-mingw-w64-dev. libavif is not among them (its source package does not
# unpack here), so vg::avif is not defined there: test `if(TARGET vg::avif)`.
#
# VG_IMAGE_LIBS_FOUND is set ON when all but vg::avif are defined. On Linux a library that
# is missing is no error here: its target is left undefined, the missing packages are
# named in VG_IMAGE_LIBS_MISSING, and a user that needs them all stops the configure.
include_guard(GLOBAL)

if(WIN32 AND CMAKE_CROSSCOMPILING)
  include(VgCachedLibrary)
  vg_cached_library(build-libjpeg-turbo-mingw.sh VG_JPEG_PREFIX libjpeg-turbo)
  vg_cached_library(build-libpng-mingw.sh VG_PNG_PREFIX libpng)
  vg_cached_library(build-giflib-mingw.sh VG_GIF_PREFIX giflib)
  vg_cached_library(build-libtiff-mingw.sh VG_TIFF_PREFIX libtiff)
  vg_cached_library(build-libwebp-mingw.sh VG_WEBP_PREFIX libwebp)
  vg_cached_library(build-freetype-mingw.sh VG_FREETYPE_PREFIX freetype)

  # vg_windows_image_lib(TARGET PREFIX LINK...): an interface target with PREFIX/include
  # and LINK... (archives under PREFIX/lib by name, or other targets).
  function(vg_windows_image_lib target prefix)
    set(link)
    foreach(item IN LISTS ARGN)
      if(item MATCHES "^lib.*\\.a$")
        list(APPEND link ${prefix}/lib/${item})
      else()
        list(APPEND link ${item})
      endif()
    endforeach()
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
    target_link_libraries(${target} INTERFACE ${link})
  endfunction()

  vg_windows_image_lib(vg::zlib /usr/${VG_MINGW_TRIPLET} libz.a)
  # TurboJPEG's archive holds its own copy of libjpeg: it comes first, so that a program
  # using both interfaces takes the codec from one archive.
  vg_windows_image_lib(vg::jpeg ${VG_JPEG_PREFIX} libturbojpeg.a libjpeg.a)
  vg_windows_image_lib(vg::png ${VG_PNG_PREFIX} libpng16.a vg::zlib)
  vg_windows_image_lib(vg::gif ${VG_GIF_PREFIX} libgif.a)
  vg_windows_image_lib(vg::tiff ${VG_TIFF_PREFIX} libtiff.a vg::jpeg vg::zlib)
  # libwebpmux and libwebpdemux call into libwebp: it comes last.
  vg_windows_image_lib(vg::webp ${VG_WEBP_PREFIX} libwebpmux.a libwebpdemux.a libwebp.a)
  vg_windows_image_lib(vg::freetype ${VG_FREETYPE_PREFIX} libfreetype.a vg::zlib)
  set_property(TARGET vg::freetype APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES
               ${VG_FREETYPE_PREFIX}/include/freetype2)
  set(VG_IMAGE_LIBS_FOUND ON)
  set(VG_IMAGE_LIBS_MISSING "")
else()
  set(VG_IMAGE_LIBS_MISSING "")
  find_package(PkgConfig QUIET)
  find_package(ZLIB QUIET)
  find_package(GIF QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(vg_libjpeg QUIET IMPORTED_TARGET GLOBAL libjpeg)
    pkg_check_modules(vg_libturbojpeg QUIET IMPORTED_TARGET GLOBAL libturbojpeg)
    pkg_check_modules(vg_libpng QUIET IMPORTED_TARGET GLOBAL libpng)
    pkg_check_modules(vg_libtiff QUIET IMPORTED_TARGET GLOBAL libtiff-4)
    pkg_check_modules(vg_libwebp QUIET IMPORTED_TARGET GLOBAL libwebp libwebpmux libwebpdemux)
    pkg_check_modules(vg_libsharpyuv QUIET IMPORTED_TARGET GLOBAL libsharpyuv)
    pkg_check_modules(vg_libavif QUIET IMPORTED_TARGET GLOBAL libavif)
    pkg_check_modules(vg_freetype QUIET IMPORTED_TARGET GLOBAL freetype2)
  else()
    list(APPEND VG_IMAGE_LIBS_MISSING pkg-config)
  endif()

  if(ZLIB_FOUND)
    add_library(vg::zlib INTERFACE IMPORTED GLOBAL)
    target_link_libraries(vg::zlib INTERFACE ZLIB::ZLIB)
  else()
    list(APPEND VG_IMAGE_LIBS_MISSING zlib)
  endif()
  if(vg_libjpeg_FOUND)
    add_library(vg::jpeg INTERFACE IMPORTED GLOBAL)
    target_link_libraries(vg::jpeg INTERFACE PkgConfig::vg_libjpeg)
    if(vg_libturbojpeg_FOUND)
      target_link_libraries(vg::jpeg INTERFACE PkgConfig::vg_libturbojpeg)
    else()
      message(STATUS "TurboJPEG not found (libturbojpeg0-dev): vg::jpeg has the libjpeg interface only")
    endif()
  else()
    list(APPEND VG_IMAGE_LIBS_MISSING libjpeg)
  endif()
  if(vg_libpng_FOUND)
    add_library(vg::png INTERFACE IMPORTED GLOBAL)
    target_link_libraries(vg::png INTERFACE PkgConfig::vg_libpng)
  else()
    list(APPEND VG_IMAGE_LIBS_MISSING libpng)
  endif()
  if(GIF_FOUND)
    add_library(vg::gif INTERFACE IMPORTED GLOBAL)
    target_link_libraries(vg::gif INTERFACE GIF::GIF)
  else()
    list(APPEND VG_IMAGE_LIBS_MISSING giflib)
  endif()
  if(vg_libtiff_FOUND)
    add_library(vg::tiff INTERFACE IMPORTED GLOBAL)
    target_link_libraries(vg::tiff INTERFACE PkgConfig::vg_libtiff)
  else()
    list(APPEND VG_IMAGE_LIBS_MISSING libtiff-4)
  endif()
  if(vg_libwebp_FOUND)
    add_library(vg::webp INTERFACE IMPORTED GLOBAL)
    target_link_libraries(vg::webp INTERFACE PkgConfig::vg_libwebp)
    if(vg_libsharpyuv_FOUND)
      target_link_libraries(vg::webp INTERFACE PkgConfig::vg_libsharpyuv)
    endif()
  else()
    list(APPEND VG_IMAGE_LIBS_MISSING libwebp/libwebpmux/libwebpdemux)
  endif()
  if(vg_libavif_FOUND)
    add_library(vg::avif INTERFACE IMPORTED GLOBAL)
    target_link_libraries(vg::avif INTERFACE PkgConfig::vg_libavif)
  endif()
  if(vg_freetype_FOUND)
    add_library(vg::freetype INTERFACE IMPORTED GLOBAL)
    target_link_libraries(vg::freetype INTERFACE PkgConfig::vg_freetype)
  else()
    list(APPEND VG_IMAGE_LIBS_MISSING freetype2)
  endif()
  if(VG_IMAGE_LIBS_MISSING STREQUAL "")
    set(VG_IMAGE_LIBS_FOUND ON)
  else()
    set(VG_IMAGE_LIBS_FOUND OFF)
  endif()
endif()
