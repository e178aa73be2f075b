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

# The programs run under Wine's 32-bit loader, in a prefix of the build
# folder's own (wine-run says how), made as a 32-bit Windows (WINEARCH=win32),
# where they run as on a 32-bit system rather than beside 64-bit ones.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEARCH=win32 ${CMAKE_CURRENT_LIST_DIR}/wine-run /usr/lib/wine/wine
    ${CMAKE_BINARY_DIR}/wine)
