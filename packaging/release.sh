#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release of SOURCE (the checkout this script lies in: a git
# checkout, or an unpacked source archive, without git) into OUTDIR, with
# the toolchains that .ci/run installs:
#   quarnel-VERSION.tar.gz               the source (source-archive.sh): the
#                                        commit's tracked files and
#                                        packaging/source-info
#   quarnel-VERSION-ARCH-linux.tar.gz    a static Linux binary, for x86_64
#                                        (musl), aarch64, armhf and i686
#                                        (the GNU C library)
#   quarnel-VERSION-ARCH-windows.zip     Quarnel.exe, quarnel-check.exe,
#                                        quarnel-extract.exe and
#                                        quarnel-pack.exe, for x86_64 and
#                                        i686
#   quarnel_VERSION_DEBARCH.deb          the Debian package (build-deb.sh)
#   SHA256SUMS                           their sums, for sha256sum -c
# Each Linux archive holds one folder, quarnel-VERSION-ARCH-linux/, with
# bin/Quarnel, bin/quarnel-check, bin/quarnel-extract, bin/quarnel-pack,
# share/man/man1/Quarnel.1.gz, quarnel-check.1.gz, quarnel-extract.1.gz and
# quarnel-pack.1.gz, the reader library built for the same target
# (include/quarnel_reader.h, lib/libquarnel-reader.a, its pkg-config file
# lib/pkgconfig/quarnel-reader.pc and its CMake package in
# lib/cmake/QuarnelReader/), LICENSE, CHANGELOG.md, the
# sample container sample.qrn and README.md, the guide to that folder
# (packaging/README.linux.md); each zip one folder,
# quarnel-VERSION-ARCH-windows/, with Quarnel.exe, quarnel-check.exe,
# quarnel-extract.exe, quarnel-pack.exe, sample.qrn, LICENSE.txt,
# README.txt, the guide in Windows terms (packaging/README.windows.txt),
# and Quarnel-manual.txt, quarnel-check-manual.txt,
# quarnel-extract-manual.txt and quarnel-pack-manual.txt, the manual pages
# rendered as plain text, since
# Windows has no man: all text files with CR LF line ends. The guides' @VERSION@ and @ARCH@
# are the release's version and the archive's processor. Every byte
# follows from the commit and SOURCE_DATE_EPOCH, the commit's time unless it
# is set (outside git, as packaging/source-info records it): the files are
# built from the source archive's files alone (uncommitted changes and
# build folders are left out) in folders whose names never reach a binary,
# the binaries are stripped, and the archives carry fixed owners, modes,
# times and order. So the release rebuilt from its own unpacked source
# archive is the same, byte for byte.
# Every program it needs is looked for first, and each one missing is named
# with its Debian package before anything is built. The files are made in
# a folder of their own and moved into OUTDIR only once all are made: a
# failure leaves OUTDIR as it was.
# usage: packaging/release.sh OUTDIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: packaging/release.sh OUTDIR" >&2; exit 2; }
checkout=$(cd "$(dirname "$0")/.." && pwd -P)
export LC_ALL=C TZ=UTC
umask 022

# The programs, and the files, that the builds below need, each with the
# Debian package that has it: git only in a checkout.
needs="cmake:cmake cpack:cmake make:make g++:g++ gzip:gzip tar:tar zip:zip sha256sum:coreutils file:file groff:groff-base
  strip:binutils objcopy:binutils dpkg:dpkg dpkg-buildflags:dpkg-dev dpkg-shlibdeps:dpkg-dev
  musl-gcc:musl-tools /usr/include/x86_64-linux-musl:musl-tools /usr/include/c++/v1:libc++-dev
  aarch64-linux-gnu-g++:g++-aarch64-linux-gnu arm-linux-gnueabihf-g++:g++-arm-linux-gnueabihf
  i686-linux-gnu-g++:g++-i686-linux-gnu
  x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix x86_64-w64-mingw32-windres:g++-mingw-w64-x86-64-posix
  i686-w64-mingw32-g++-posix:g++-mingw-w64-i686-posix i686-w64-mingw32-windres:g++-mingw-w64-i686-posix"
[ -f "$checkout/packaging/source-info" ] || needs="git:git $needs"
missing=
packages=
for need in $needs; do
  case ${need%%:*} in
    /*) [ -e "${need%%:*}" ] && continue ;;
    *) command -v "${need%%:*}" >/dev/null 2>&1 && continue ;;
  esac
  missing="$missing, ${need%%:*} (package ${need#*:})"
  case " $packages " in *" ${need#*:} "*) ;; *) packages="$packages ${need#*:}" ;; esac
done
if [ -n "$missing" ]; then
  echo "release: nothing built; missing: ${missing#, }" >&2
  echo "release: apt-get install$packages" >&2
  exit 1
fi

out=$(realpath -m "$1")
# The programs of every archive, each with its manual page, in this order.
tools=(Quarnel quarnel-check quarnel-extract quarnel-pack)
# As many build jobs as CMAKE_BUILD_PARALLEL_LEVEL says, or one per processor.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"

# run LOG COMMAND...: runs the command with its output in LOG, which is
# shown if it fails.
run() {
  local log=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    echo "release: failed: $*" >&2
    cat "$log" >&2
    exit 1
  fi
}

# build NAME TOOLCHAIN: builds the programs of tools alone for the toolchain
# in build-NAME, linked statically (the toolchain files of musl and MinGW
# already do; for the GNU C library, static glibc serves, since the tools
# use neither name services nor locales), and leaves them stripped, their
# .comment sections with them (as installed ones), in NAME/; for Linux, the
# reader library too, stripped as a stripped install strips it. A linker warning
# is an error: the one glibc gives when a static program calls getpwnam,
# getaddrinfo, dlopen and the like, which would need glibc's shared
# libraries after all, among them.
build() {
  local name=$1 toolchain=$2 build=$work/build-$1 strip exe
  echo "release: building $name with cmake/toolchains/$toolchain.cmake"
  run "$work/$name.log" cmake -S "$src" -B "$build" --toolchain "$src/cmake/toolchains/$toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_EXE_LINKER_FLAGS="-static -Wl,--fatal-warnings"
  local targets=("${tools[@]}")
  case $toolchain in *linux*) targets+=(quarnel-reader) ;; esac
  run "$work/$name.log" cmake --build "$build" -j "$jobs" --target "${targets[@]}"
  strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")
  [ -n "$strip" ] || { echo "release: $build names no strip program" >&2; exit 1; }
  mkdir -p "$work/$name"
  case $toolchain in
    *linux*)
      run "$work/$name.log" "$strip" --strip-debug --remove-section=.comment --remove-section=.note \
        --enable-deterministic-archives -o "$work/$name/libquarnel-reader.a" "$build/libquarnel-reader.a"
      ;;
  esac
  for exe in "${tools[@]}"; do
    case $toolchain in *mingw*) exe=$exe.exe ;; esac
    run "$work/$name.log" "$strip" --strip-all --remove-section=.comment -o "$work/$name/$exe" "$build/$exe"
  done
}

# guide FILE ARCH: the archive's guide FILE, for the release and ARCH.
guide() { sed -e "s/@VERSION@/$version/g" -e "s/@ARCH@/$2/g" "$1"; }

# pack_linux ARCH: packs the programs of ARCH/, their manual pages and the
# reader library into quarnel-VERSION-ARCH-linux.tar.gz. The pkg-config file and
# the CMake package are the build's, which name the library's folders
# relative to their own (lib below the prefix, as here).
pack_linux() {
  local name=$1-linux top=quarnel-$version-$1-linux stage
  stage=$work/stage-$name/$top
  install -d "$stage/bin" "$stage/share/man/man1" "$stage/include" "$stage/lib/pkgconfig" "$stage/lib/cmake/QuarnelReader"
  install -m 644 "$src/quarnel_reader.h" "$stage/include/quarnel_reader.h"
  install -m 644 "$work/$name/libquarnel-reader.a" "$stage/lib/libquarnel-reader.a"
  install -m 644 "$work/build-$name/quarnel-reader.pc" "$stage/lib/pkgconfig/quarnel-reader.pc"
  install -m 644 "$work/build-$name/QuarnelReaderConfig.cmake" "$work/build-$name/QuarnelReaderConfigVersion.cmake" \
    "$stage/lib/cmake/QuarnelReader/"
  local tool
  for tool in "${tools[@]}"; do
    install -m 755 "$work/$name/$tool" "$stage/bin/$tool"
    install -m 644 "$work/build-$name/$tool.1.gz" "$stage/share/man/man1/$tool.1.gz"
  done
  install -m 644 "$src/LICENSE" "$src/CHANGELOG.md" "$src/examples/sample.qrn" "$src/doc/quarnel-check.schema.json" \
    "$stage/"
  guide "$src/packaging/README.linux.md" "$1" >"$stage/README.md"
  chmod 644 "$stage/README.md"
  tar -C "$work/stage-$name" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    --format=gnu -cf - "$top" | gzip -9n >"$work/out/$top.tar.gz"
}

# crlf FILE: FILE with CR LF line ends.
crlf() { sed -e 's/\r$//' -e 's/$/\r/' "$1"; }

# manual PAGE: the manual page PAGE as plain text, as man shows it at a
# terminal of 78 columns, in one page, but in ASCII and with neither
# overstrikes nor escape sequences for bold and underline (grotty -c -b -o
# -u), which a text editor would show as they are. .ci/release renders the
# page it checks the zips' text against in the same way.
manual() { groff -man -Tascii -rLL=78n -rcR=1 -P-cbou "$1"; }

# pack_windows ARCH: packs the programs of ARCH-windows/ (Quarnel.exe, ...)
# and the sample, with LICENSE, the guide and the manual pages rendered as text
# files with CR LF line ends, into
# quarnel-VERSION-ARCH-windows.zip, in one folder of the zip's name, as the
# Linux archives have theirs, so that zips unpacked side by side keep their
# files apart. zip -X stores no owners and no Unix times; the DOS time it
# does store is the files' time in the local time zone, UTC here.
pack_windows() {
  local name=$1-windows top=quarnel-$version-$1-windows stage zipfile tool
  local exes=() manuals=()
  stage=$work/stage-$name/$top
  zipfile=$work/out/$top.zip
  install -d "$stage"
  for tool in "${tools[@]}"; do
    install -m 755 "$work/$name/$tool.exe" "$stage/$tool.exe"
    crlf <(manual "$work/build-$name/$tool.1") >"$stage/$tool-manual.txt"
    chmod 644 "$stage/$tool-manual.txt"
    exes+=("$top/$tool.exe")
    manuals+=("$top/$tool-manual.txt")
  done
  install -m 644 "$src/examples/sample.qrn" "$stage/sample.qrn"
  install -m 644 "$src/doc/quarnel-check.schema.json" "$stage/quarnel-check.schema.json"
  crlf "$src/LICENSE" >"$stage/LICENSE.txt"
  crlf <(guide "$src/packaging/README.windows.txt" "$1") >"$stage/README.txt"
  chmod 644 "$stage/LICENSE.txt" "$stage/README.txt"
  touch -d "@$SOURCE_DATE_EPOCH" "$stage"/* "$stage"
  (cd "$work/stage-$name" && zip -X -9 -q "$zipfile" "$top/" "${exes[@]}" "$top/sample.qrn" \
    "$top/quarnel-check.schema.json" "$top/LICENSE.txt" "$top/README.txt" "${manuals[@]}")
}

# The source archive, and the folder it holds, from which everything else
# is built: from a checkout, the commit's tracked files.
if [ ! -f "$checkout/packaging/source-info" ] &&
  [ -n "$(git -C "$checkout" status --porcelain --untracked-files=no)" ]; then
  echo "release: the checkout has uncommitted changes; the release is built from its commit without them" >&2
fi
run "$work/source.log" bash "$checkout/packaging/source-archive.sh" "$checkout" "$work/out" "$work/tree"
src=$(echo "$work"/tree/quarnel-*)
info=$src/packaging/source-info
version=$(sed -n 's/^version=//p' "$info")
commit=$(sed -n 's/^commit=//p' "$info")
SOURCE_DATE_EPOCH=$(sed -n 's/^SOURCE_DATE_EPOCH=//p' "$info")
export SOURCE_DATE_EPOCH
if [ ! -f "$checkout/packaging/source-info" ] &&
  [ "$(git -C "$checkout" rev-parse -q --verify "refs/tags/v$version^{commit}" || true)" != "$commit" ]; then
  echo "release: no tag v$version names commit $commit (see Releases in CONTRIBUTING.md)" >&2
fi

echo "release: quarnel $version from commit $commit, dated $(date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC')"
files=("quarnel-$version.tar.gz")

for target in x86_64:x86_64-linux-musl aarch64:aarch64-linux-gnu armhf:arm-linux-gnueabihf i686:i686-linux-gnu; do
  build "${target%%:*}-linux" "${target#*:}"
  pack_linux "${target%%:*}"
  files+=("quarnel-$version-${target%%:*}-linux.tar.gz")
done
for target in x86_64:x86_64-w64-mingw32 i686:i686-w64-mingw32; do
  build "${target%%:*}-windows" "${target#*:}"
  pack_windows "${target%%:*}"
  files+=("quarnel-$version-${target%%:*}-windows.zip")
done

echo "release: building the Debian package with packaging/build-deb.sh"
deb=quarnel_${version}_$(dpkg --print-architecture).deb
run "$work/deb.log" bash "$src/packaging/build-deb.sh" "$src" "$work/build-deb" "$work/deb"
[ -f "$work/deb/$deb" ] || { echo "release: packaging/build-deb.sh made no $deb: $(ls "$work/deb")" >&2; exit 1; }
cp "$work/deb/$deb" "$work/out/$deb"
files+=("$deb")
(cd "$work/out" && sha256sum -- "${files[@]}" >SHA256SUMS)
files+=(SHA256SUMS)

# Into OUTDIR, each file under a name of its own first, then all renamed,
# SHA256SUMS last; a failure on the way removes them again.
mkdir -p "$out"
trap 'for f in "${files[@]}"; do rm -f "$out/.$f.new"; done; rm -rf "$work"' EXIT
for f in "${files[@]}"; do cp "$work/out/$f" "$out/.$f.new"; done
for f in "${files[@]}"; do mv -f "$out/.$f.new" "$out/$f"; done
echo "release: in $out:"
(cd "$out" && ls -l -- "${files[@]}")
