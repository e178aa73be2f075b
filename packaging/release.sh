#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release of the commit checked out into OUTDIR, with the
# toolchains that .ci/run installs:
#   quarnel-VERSION.tar.gz               the source: git archive of the commit
#   quarnel-VERSION-ARCH-linux.tar.gz    a static Linux binary, for x86_64
#                                        (musl), aarch64, armhf and i686
#                                        (the GNU C library)
#   quarnel-VERSION-ARCH-windows.zip     Quarnel.exe, for x86_64 and i686
#   quarnel_VERSION_DEBARCH.deb          the Debian package (build-deb.sh)
#   SHA256SUMS                           their sums, for sha256sum -c
# Each Linux archive holds one folder, quarnel-VERSION-ARCH-linux/, with
# bin/Quarnel, share/man/man1/Quarnel.1.gz, LICENSE, README.md and
# CHANGELOG.md; each zip holds Quarnel.exe, LICENSE.txt and README.txt, with
# CR LF line ends. Every byte follows from the commit and SOURCE_DATE_EPOCH,
# the commit's time unless it is set: the files are built from the commit's
# tracked files alone (uncommitted changes are left out) in folders whose
# names never reach a binary, the binaries are stripped, and the archives
# carry fixed owners, modes, times and order.
# usage: packaging/release.sh OUTDIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: packaging/release.sh OUTDIR" >&2; exit 2; }
checkout=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
export LC_ALL=C TZ=UTC
umask 022

commit=$(git -C "$checkout" rev-parse --verify 'HEAD^{commit}')
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$checkout" log -1 --format=%ct "$commit")
fi
case $SOURCE_DATE_EPOCH in
  '' | *[!0-9]*) echo "release: SOURCE_DATE_EPOCH is '$SOURCE_DATE_EPOCH', not a count of seconds" >&2; exit 2 ;;
esac
export SOURCE_DATE_EPOCH
version=$(git -C "$checkout" show "$commit:CMakeLists.txt" | sed -n 's/^project(Quarnel VERSION \([0-9.]*\) .*/\1/p')
[ -n "$version" ] || { echo "release: no project(Quarnel VERSION ...) in CMakeLists.txt" >&2; exit 1; }
if [ -n "$(git -C "$checkout" status --porcelain --untracked-files=no)" ]; then
  echo "release: the checkout has uncommitted changes; the release is built from commit $commit without them" >&2
fi
jobs=$(nproc)

work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/quarnel-$version
mkdir "$src"
git -C "$checkout" archive --format=tar "$commit" | tar -x -C "$src"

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

# build NAME TOOLCHAIN: builds Quarnel alone for the toolchain in
# build-NAME, linked statically (the toolchain files of musl and MinGW
# already do; for the GNU C library, static glibc serves, since the tool
# uses neither name services nor locales), and leaves it stripped, its
# .comment section with it (as an installed one), in NAME/. A linker warning
# is an error: the one glibc gives when a static program calls getpwnam,
# getaddrinfo, dlopen and the like, which would need glibc's shared
# libraries after all, among them.
build() {
  local name=$1 toolchain=$2 build=$work/build-$1 strip exe
  echo "release: building $name with cmake/toolchains/$toolchain.cmake"
  run "$work/$name.log" cmake -S "$src" -B "$build" --toolchain "$src/cmake/toolchains/$toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_EXE_LINKER_FLAGS="-static -Wl,--fatal-warnings"
  run "$work/$name.log" cmake --build "$build" -j "$jobs" --target Quarnel
  strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")
  [ -n "$strip" ] || { echo "release: $build names no strip program" >&2; exit 1; }
  exe=Quarnel
  case $toolchain in *mingw*) exe=Quarnel.exe ;; esac
  mkdir -p "$work/$name"
  run "$work/$name.log" "$strip" --strip-all --remove-section=.comment -o "$work/$name/$exe" "$build/$exe"
}

# pack_linux ARCH: packs ARCH/Quarnel into quarnel-VERSION-ARCH-linux.tar.gz.
pack_linux() {
  local name=$1-linux top=quarnel-$version-$1-linux stage
  stage=$work/stage-$name/$top
  install -d "$stage/bin" "$stage/share/man/man1"
  install -m 755 "$work/$name/Quarnel" "$stage/bin/Quarnel"
  install -m 644 "$work/build-$name/Quarnel.1.gz" "$stage/share/man/man1/Quarnel.1.gz"
  install -m 644 "$src/LICENSE" "$src/README.md" "$src/CHANGELOG.md" "$stage/"
  tar -C "$work/stage-$name" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    --format=gnu -cf - "$top" | gzip -9n >"$out/$top.tar.gz"
}

# crlf FILE: FILE with CR LF line ends.
crlf() { sed -e 's/\r$//' -e 's/$/\r/' "$1"; }

# pack_windows ARCH: packs ARCH-windows/Quarnel.exe, with LICENSE and the
# README as text files with CR LF line ends, into
# quarnel-VERSION-ARCH-windows.zip. zip -X stores no owners and no Unix
# times; the DOS time it does store is the files' time in the local time
# zone, UTC here.
pack_windows() {
  local name=$1-windows stage=$work/stage-$1-windows zipfile=$out/quarnel-$version-$1-windows.zip
  install -d "$stage"
  install -m 755 "$work/$name/Quarnel.exe" "$stage/Quarnel.exe"
  crlf "$src/LICENSE" >"$stage/LICENSE.txt"
  crlf "$src/README.md" >"$stage/README.txt"
  chmod 644 "$stage/LICENSE.txt" "$stage/README.txt"
  touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*
  rm -f "$zipfile"
  (cd "$stage" && zip -X -9 -q "$zipfile" Quarnel.exe LICENSE.txt README.txt)
}

files=()
echo "release: quarnel $version from commit $commit, dated $(date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC')"
source_archive=quarnel-$version.tar.gz
# As the dist target writes it.
git -C "$checkout" archive --format=tar.gz --prefix="quarnel-$version/" -o "$out/$source_archive" "$commit"
files+=("$source_archive")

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
cp "$work/deb/$deb" "$out/$deb"
files+=("$deb")

(cd "$out" && sha256sum -- "${files[@]}" >SHA256SUMS)
echo "release: in $out:"
(cd "$out" && ls -l -- "${files[@]}" SHA256SUMS)
