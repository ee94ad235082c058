# The libraries of the Windows cross builds (wxMSW, Lua, minizip, the image libraries) are
# built once per machine by scripts/build-windows-deps.sh into a cache outside the work tree
# (VG_CACHE_DIR, default ~/.cache/vellagard); configuring only looks for them.
#
# vg_cached_library(script variable what): asks scripts/<script> for the prefix of its
# build for VG_MINGW_TRIPLET (`--prefix`, which builds nothing) and sets <variable> to it;
# stops with a message naming the script to run when that build is not there.
function(vg_cached_library script variable what)
  if(NOT VG_MINGW_TRIPLET)
    message(FATAL_ERROR "${what} is cross-built with the MinGW toolchain files in cmake/toolchains")
  endif()
  execute_process(
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/${script} --prefix ${VG_MINGW_TRIPLET}
    OUTPUT_VARIABLE prefix
    ERROR_VARIABLE error
    RESULT_VARIABLE result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0 OR prefix STREQUAL "")
    message(FATAL_ERROR "scripts/${script} --prefix ${VG_MINGW_TRIPLET} failed: ${error}")
  endif()
  if(NOT EXISTS "${prefix}/.complete")
    message(FATAL_ERROR
      "${what} for ${VG_MINGW_TRIPLET} is not built (looked for ${prefix}). Build the Windows "
      "libraries first: bash scripts/build-windows-deps.sh ${VG_MINGW_TRIPLET}")
  endif()
  message(STATUS "${what} for ${VG_MINGW_TRIPLET}: ${prefix}")
  set(${variable} "${prefix}" CACHE PATH "Installed ${what} (from scripts/${script})" FORCE)
endfunction()
