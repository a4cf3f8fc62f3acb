# Cross-build for 64-bit Windows with MinGW-w64 on Debian.
#
# The -posix compilers: the -win32 ones lack std::thread in GCC 12.
# -static: the DLL and the test programs carry libgcc, libstdc++ and
# winpthreads inside, so they need no MinGW runtime DLLs beside them.
# Test programs run under Wine; WINEDEBUG=-all keeps Debian's wine wrapper
# from printing its 32-bit hint into the output ctest parses.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DACTYL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DACTYL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DACTYL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${DACTYL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DACTYL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(DACTYL_WINE wine)
if(DACTYL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env;WINEDEBUG=-all;${DACTYL_WINE})
endif()

# Debian's libgtest-dev is built for Linux; the tests build GoogleTest from
# the sources Debian ships instead.
set(DACTYL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources built for this target")
