# SPDX-License-Identifier: MIT
# Build for 64-bit x86 Linux with the musl C library (Debian's musl-tools),
# linked statically: the executables run on any x86-64 Linux as they are.
#   cmake -S . -B build-musl --toolchain cmake/toolchains/x86_64-linux-musl.cmake \
#     -DQUARNEL_MKCONTAINER=build/mkcontainer
# Debian has no C++ runtime built for musl, and Quarnel needs none: it uses
# the C library through the C++ headers, whose parts it uses are inline. So
# g++ compiles against musl's headers and LLVM's libc++ headers (libc++-dev),
# which support musl when told so (_LIBCPP_HAS_MUSL_LIBC), instead of
# libstdc++'s, which are configured for the GNU C library; the link takes
# musl's start files and libc.a and GCC's support library, and no C++
# runtime at all, so a program that needs one fails to link. What needs a
# C++ runtime (mkcontainer, runstat, GoogleTest and the unit tests) is not
# built; the command-line cases run with the mkcontainer given in
# QUARNEL_MKCONTAINER, from a build for the host.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# musl-gcc compiles C against musl alone; C++ is compiled by g++, since
# musl-gcc's own search path would put musl's headers before the C++ ones.
set(CMAKE_C_COMPILER musl-gcc)
set(CMAKE_CXX_COMPILER g++)

set(musl_include /usr/include/x86_64-linux-musl)
set(libcxx_include /usr/include/c++/v1)
foreach(path ${musl_include} ${libcxx_include})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} is missing: the musl build needs Debian's musl-tools and libc++-dev")
  endif()
endforeach()
# GCC's own headers (stddef.h, stdarg.h, ...), which come after musl's, as
# musl-gcc puts them.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(CMAKE_CXX_FLAGS_INIT
    "-nostdinc -isystem ${libcxx_include} -isystem ${musl_include} -isystem ${gcc_include} -D_LIBCPP_HAS_MUSL_LIBC")

# C++ is linked as musl-gcc links C: musl's start files, libc and GCC's
# support library, and no C++ runtime, which g++ would add.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CXX_LINK_EXECUTABLE
    "musl-gcc <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
set(CMAKE_CXX_CREATE_SHARED_LIBRARY
    "musl-gcc <CMAKE_SHARED_LIBRARY_CXX_FLAGS> <LANGUAGE_COMPILE_FLAGS> <LINK_FLAGS> <CMAKE_SHARED_LIBRARY_CREATE_CXX_FLAGS> <SONAME_FLAG><TARGET_SONAME> -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")

# find_library, find_path and find_package look under musl's folder alone,
# never among the host's libraries and headers, made for the GNU C library.
set(CMAKE_FIND_ROOT_PATH /usr/lib/x86_64-linux-musl)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
