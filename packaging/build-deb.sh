#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package the way Debian builds its own: in a build folder
# of its own, with the compiler and linker flags that dpkg-buildflags gives
# under every hardening option (fortified calls, stack protector, read-only
# relocations bound at start), then cpack -G DEB. Every byte of the package
# follows from the source and SOURCE_DATE_EPOCH, the time given to its files
# and to the newest changelog entry. Where it is unset, it is the time the
# release takes (packaging/release.sh): that of the commit checked out in a
# git checkout, or, in an unpacked source archive, the one its
# packaging/source-info records; so the package built here is the
# release's, byte for byte. In a source folder that is neither, it is the
# newest changelog entry's own date, as dpkg-buildpackage sets it.
# usage: build-deb.sh SOURCE_DIR BUILD_DIR OUTPUT_DIR
set -eu
[ $# -eq 3 ] || { echo "usage: build-deb.sh SOURCE_DIR BUILD_DIR OUTPUT_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd)
mkdir -p "$2" "$3"
build=$(cd "$2" && pwd)
output=$(cd "$3" && pwd)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if [ -f "$source_dir/packaging/source-info" ]; then
    SOURCE_DATE_EPOCH=$(sed -n 's/^SOURCE_DATE_EPOCH=//p' "$source_dir/packaging/source-info")
  elif top=$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null) &&
    [ "$(cd "$top" && pwd -P)" = "$(cd "$source_dir" && pwd -P)" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct)
  else
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$source_dir/packaging/changelog" -S Timestamp)
  fi
fi
echo "build-deb: SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
export SOURCE_DATE_EPOCH
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
# dpkg-buildflags maps the folder it runs in to "." in debugging information;
# run from the source folder, it maps the one the project maps itself.
cd "$source_dir"
cxxflags="$(flags CXXFLAGS) $(flags CPPFLAGS)"
ldflags=$(flags LDFLAGS)
# Release, the build the project ships and tests: its -O3 -DNDEBUG come after
# dpkg-buildflags' -O2, and -g from dpkg-buildflags is stripped by cpack.
# The compiler is g++, whatever CXX the caller has set: Debian builds its
# packages with it, and dpkg-buildflags' flags are for it (clang 14, for
# one, turns no printf call into its fortified form).
# The library, its pkg-config file and its CMake package go into the
# multiarch folder (/usr/lib/x86_64-linux-gnu here), where pkg-config and
# CMake look for those of the architecture they build for.
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_LIBDIR="lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)" -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$output"
