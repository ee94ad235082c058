# The part of the MinGW-w64 toolchains that both targets share; the target's file sets
# VG_MINGW_TRIPLET and CMAKE_SYSTEM_PROCESSOR, then includes this one.
set(CMAKE_SYSTEM_NAME Windows)

# The POSIX thread model (winpthreads, linked statically): the converter's run works on
# several images at once with std::thread, which the win32 model of Debian's GCC 12 lacks.
set(CMAKE_C_COMPILER ${VG_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VG_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VG_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VG_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the programs ship without MinGW's DLLs. Address space layout
# randomisation (with a 64-bit address space on x86_64) and no-execute data: the
# Wine tests check the flags in every program (tests/windows/wine_test.py).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--dynamicbase -Wl,--nxcompat")
if(VG_MINGW_TRIPLET MATCHES "^x86_64")
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--high-entropy-va")
endif()
# Shipped programs carry no symbols.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
