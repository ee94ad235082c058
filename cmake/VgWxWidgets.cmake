# Finds wxWidgets for the desktop converter and sets the usual wxWidgets_* variables
# (INCLUDE_DIRS, DEFINITIONS, CXX_FLAGS, LIBRARIES).
#
# Linux: Debian's wxGTK through FindwxWidgets. Windows cross builds: the static wxMSW that
# scripts/build-wxmsw.sh (run by scripts/build-windows-deps.sh) keeps in the cache outside
# the work tree; its wx-config gives the flags.
include(VgCachedLibrary)
macro(vg_find_wxwidgets)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    vg_cached_library(build-wxmsw.sh VG_WXMSW_PREFIX wxMSW)
    set(wx_config ${VG_WXMSW_PREFIX}/bin/wx-config)
    execute_process(COMMAND ${wx_config} --cxxflags OUTPUT_VARIABLE wx_cxxflags OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${wx_config} --static --libs core,base OUTPUT_VARIABLE wx_libs OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(wx_cxxflags UNIX_COMMAND "${wx_cxxflags}")
    separate_arguments(wx_libs UNIX_COMMAND "${wx_libs}")
    set(wxWidgets_INCLUDE_DIRS)
    set(wxWidgets_DEFINITIONS)
    set(wxWidgets_CXX_FLAGS)
    foreach(flag ${wx_cxxflags})
      if(flag MATCHES "^-I(.*)")
        list(APPEND wxWidgets_INCLUDE_DIRS ${CMAKE_MATCH_1})
      elseif(flag MATCHES "^-D(.*)")
        list(APPEND wxWidgets_DEFINITIONS ${CMAKE_MATCH_1})
      else()
        list(APPEND wxWidgets_CXX_FLAGS ${flag})
      endif()
    endforeach()
    set(wxWidgets_LIBRARIES ${wx_libs})
    set(wxWidgets_FOUND TRUE)
  else()
    find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
  endif()
endmacro()
