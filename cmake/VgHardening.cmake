# Debian's hardening flags for the release builds (the default and ci presets, which the
# package is built from): what `dpkg-buildflags` gives with every hardening feature on
# (-D_FORTIFY_SOURCE=2, -fstack-protector-strong, -Wformat -Werror=format-security,
# -Wl,-z,relro -Wl,-z,now). Only those: optimisation and debug information stay the build
# type's. The fuzz preset leaves VG_HARDENING off and keeps its sanitizers' flags.
find_program(VG_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT VG_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "VG_HARDENING needs dpkg-buildflags (package dpkg-dev: bash scripts/install-deps.sh)")
endif()

function(vg_buildflags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${VG_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags
    RESULT_VARIABLE result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

vg_buildflags(CPPFLAGS vg_cppflags)
vg_buildflags(CXXFLAGS vg_cxxflags)
vg_buildflags(LDFLAGS vg_ldflags)
set(vg_hardening_compile)
foreach(flag ${vg_cppflags} ${vg_cxxflags})
  if(flag MATCHES "^-D_FORTIFY_SOURCE=")
    # glibc warns about it without optimisation, which -Werror would turn into an error.
    list(APPEND vg_hardening_compile "$<$<NOT:$<CONFIG:Debug>>:${flag}>")
  elseif(flag MATCHES "^-f(stack-protector|stack-clash-protection|cf-protection)|^-W(format|error=format)")
    list(APPEND vg_hardening_compile ${flag})
  endif()
endforeach()
set(vg_hardening_link)
foreach(flag ${vg_ldflags})
  if(flag MATCHES "^-Wl,-z,")
    list(APPEND vg_hardening_link ${flag})
  endif()
endforeach()
if(NOT vg_hardening_compile MATCHES "_FORTIFY_SOURCE" OR NOT vg_hardening_link MATCHES "-z,now")
  message(FATAL_ERROR "dpkg-buildflags gave no _FORTIFY_SOURCE or -z,now: ${vg_cppflags} ${vg_ldflags}")
endif()
list(REMOVE_DUPLICATES vg_hardening_compile)
add_compile_options(${vg_hardening_compile})
add_link_options(${vg_hardening_link})
message(STATUS "Hardening: ${vg_hardening_compile} ${vg_hardening_link}")
