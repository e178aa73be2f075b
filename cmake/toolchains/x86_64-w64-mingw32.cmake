# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain, the
# variant with POSIX threads; the binaries run under Wine.
#   cmake -S . -B build-mingw --toolchain cmake/toolchains/x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Linked statically, the executables need none of the toolchain's DLLs
# (libstdc++-6, libgcc_s_seh-1, libwinpthread-1) beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Wine with its diagnostics off. Its prefix is whatever WINEPREFIX names when
# the tests run (default ~/.wine); the first start in a new prefix takes a few
# seconds and prints to standard error, so start it once before the tests.
# Wine maps Unix file names and arguments to Unicode through the locale's
# character set, which must therefore be UTF-8 (C.UTF-8 is built into the
# GNU C library); in the C locale no name beyond ASCII maps.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all LC_ALL=C.UTF-8 /usr/lib/wine/wine64)
