# SPDX-License-Identifier: MIT
# Cross build for 32-bit x86 Windows with Debian's MinGW-w64 toolchain, the
# variant with POSIX threads; the binaries run under 32-bit Wine (wine32).
#   cmake -S . -B build-mingw32 --toolchain cmake/toolchains/i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Linked statically, the executables need none of the toolchain's DLLs
# (libstdc++-6, libgcc_s_dw2-1, libwinpthread-1) beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Wine's 32-bit loader with its diagnostics off. Its prefix is whatever
# WINEPREFIX names when the tests run; a 32-bit one (made with WINEARCH=win32)
# is a 32-bit Windows, where the programs run as on a 32-bit system rather
# than beside 64-bit ones. The first start in a new prefix takes a few
# seconds and prints to standard error, so start it once before the tests.
# Wine maps Unix file names and arguments to Unicode through the locale's
# character set, which must therefore be UTF-8 (C.UTF-8 is built into the
# GNU C library); in the C locale no name beyond ASCII maps.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all LC_ALL=C.UTF-8 /usr/lib/wine/wine)
