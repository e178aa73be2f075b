#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what reaches users: the installed files (every binary stripped
# alike by --strip), the reader library as a C program builds against it
# (with pkg-config and with CMake, from the install, once moved, and from the
# package), the uninstall and its refusals, the manual pages, the
# copyright file and the changelog, and the Debian package, built as
# packaging/build-deb.sh builds it (with Debian's hardening flags), which
# must carry the banner's version, declare the libraries the binaries need,
# pass lintian without an error or a warning, come out byte for byte the
# same from two build folders, carry in every member the time that
# SOURCE_DATE_EPOCH gives where the caller sets it (over the commit's, and
# over an unpacked source archive's, built there by the README's command
# under the file name it gives), hold every binary stripped, and split the
# sample once unpacked, its quarnel-extract writing the streams alike and
# its quarnel-pack making the sample again, byte for byte. Every program
# installed has its manual page, which renders without a warning.
# Where a tool it needs is missing (off Debian, say), it is skipped (exit
# status 77) with the tools and their packages named.
# usage: check.sh BUILD_DIR SOURCE_DIR
set -eu
missing=
# git reads the commit's time, except in an unpacked source archive.
git=git:git
[ ! -f "$2/packaging/source-info" ] || git=
for need in $git dpkg-parsechangelog:dpkg-dev dpkg-buildflags:dpkg-dev dpkg-shlibdeps:dpkg-dev dpkg-deb:dpkg dpkg:dpkg \
  lintian:lintian file:file groff:groff-base man:man-db readelf:binutils objdump:binutils gzip:gzip cc:gcc \
  pkg-config:pkgconf; do
  command -v "${need%%:*}" >/dev/null 2>&1 || missing="$missing, ${need%%:*} (package ${need#*:})"
done
if [ -n "$missing" ]; then
  echo "skipped: package check needs ${missing#, }, not found on PATH"
  exit 77
fi
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# What the tools below leave in their temporary folder (lintian leaves
# files there) stays in the scratch folder, and goes with it.
mkdir "$scratch/tmp"
export TMPDIR=$scratch/tmp
fail() { echo "package check: $*" >&2; exit 1; }
changelog=$source_dir/packaging/changelog

# The build folder under test stays the user's: every install below writes
# CMake's list of installed files (install_manifest.txt) into the folder it
# installs from, which the user's own uninstall reads, and the changelog is
# rebuilt with other dates. So the check installs from a build of its own,
# configured as the one under test is, and at the end proves that list
# untouched.
manifest=$build/install_manifest.txt
manifest_before=absent
[ ! -e "$manifest" ] || manifest_before=$(sha256sum <"$manifest")
own=$scratch/own-build
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
settings=()
for name in CMAKE_BUILD_TYPE CMAKE_CXX_COMPILER CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS CMAKE_CXX_STANDARD \
  QUARNEL_SANITIZE QUARNEL_STANDARD_ONLY; do
  grep -q "^$name:" "$build/CMakeCache.txt" && settings+=("-D$name=$(cache "$name")")
done
{ cmake -S "$source_dir" -B "$own" -DBUILD_TESTING=OFF "${settings[@]}" &&
  cmake --build "$own" --target Quarnel quarnel-check quarnel-extract quarnel-pack quarnel-reader changelog; } >"$scratch/own-build.log" 2>&1 ||
  fail "the check's own build failed: $(cat "$scratch/own-build.log")"

# is_gzip_9n FILE: FILE is exactly what gzip -9n makes of its text: the best
# compression, and neither a name nor a time in the header.
is_gzip_9n() { gzip -dc "$1" | gzip -9n | cmp -s - "$1"; }

# dated_changelog EPOCH: the changelog source with its newest entry, the
# first trailer line " -- NAME <ADDRESS>  DATE", dated EPOCH.
dated_changelog() {
  local date
  date=$(date -u -R -d "@$1")
  sed "0,/^ -- /s/^\( -- .*>  \).*/\1$date/" "$changelog"
}

# The build dates the changelog with SOURCE_DATE_EPOCH as it finds it: built
# here without it, then with it.
build_changelog() { cmake --build "$own" --target changelog >/dev/null; }
(unset SOURCE_DATE_EPOCH; build_changelog)

# cmake --install puts in place exactly the executable, its manual page, and
# the copyright file and changelog in the package's documentation folder,
# and writes nothing into the build folder but CMake's own list of the
# installed files (install_manifest.txt): a user who cannot write there can
# install from it. Without SOURCE_DATE_EPOCH the changelog is the source's,
# date and all.
touch "$scratch/before-install"
env -u SOURCE_DATE_EPOCH cmake --install "$own" --prefix "$scratch/prefix" >/dev/null
installed=$(cd "$scratch/prefix" && find . ! -type d | LC_ALL=C sort | tr '\n' ' ')
[ "$installed" = "./bin/Quarnel ./bin/quarnel-check ./bin/quarnel-extract ./bin/quarnel-pack ./include/quarnel_reader.h ./lib/cmake/QuarnelReader/QuarnelReaderConfig.cmake ./lib/cmake/QuarnelReader/QuarnelReaderConfigVersion.cmake ./lib/libquarnel-reader.a ./lib/pkgconfig/quarnel-reader.pc ./share/doc/quarnel/changelog.gz ./share/doc/quarnel/copyright ./share/doc/quarnel/quarnel-check.schema.json ./share/man/man1/Quarnel.1.gz ./share/man/man1/quarnel-check.1.gz ./share/man/man1/quarnel-extract.1.gz ./share/man/man1/quarnel-pack.1.gz " ] ||
  fail "cmake --install put in place: $installed"
# The README's paragraph of what the install puts in place, which ends
# "nothing else", names each of those files (the changelog and the copyright
# file by word) and its folder under the README's prefix.
said=$(sed -n '/^This installs /,/nothing else/p' "$source_dir/README.md" | tr '\n' ' ')
[ -n "$said" ] || fail "README.md has no paragraph 'This installs ... nothing else'"
for file in $installed; do
  name=${file##*/} folder=${file%/*}
  case "$said" in *"$name"*|*"${name%.gz}"*) ;; *)
    fail "README.md's list of installed files does not name $name, which the install puts in place" ;;
  esac
  case "$said" in *"~/.local${folder#.}/"*) ;; *)
    fail "README.md's list of installed files does not name the folder of $name, ~/.local${folder#.}/" ;;
  esac
done
# CTest's own log, in Testing/, is written while this check runs.
written=$(find "$own" -newer "$scratch/before-install" ! -path "$own" ! -name install_manifest.txt -print)
[ -z "$written" ] || fail "cmake --install wrote into the build folder: $written"
doc=$scratch/prefix/share/doc/quarnel
for gz in "$doc/changelog.gz" "$scratch"/prefix/share/man/man1/*.1.gz; do
  is_gzip_9n "$gz" || fail "${gz#"$scratch/prefix/"} is not compressed as gzip -9n compresses it"
done
gzip -dc "$doc/changelog.gz" | cmp -s - "$changelog" ||
  fail "without SOURCE_DATE_EPOCH, the installed changelog differs from packaging/changelog:
$(gzip -dc "$doc/changelog.gz" | diff "$changelog" - || true)"
# With SOURCE_DATE_EPOCH, its newest entry carries that time, and nothing
# else changes. An hour after the entry's own date, so that the two differ.
epoch=$(( $(dpkg-parsechangelog -l "$changelog" -S Timestamp) + 3600 ))
(export SOURCE_DATE_EPOCH=$epoch; build_changelog)
cmake --install "$own" --prefix "$scratch/dated" >/dev/null
gzip -dc "$scratch/dated/share/doc/quarnel/changelog.gz" >"$scratch/dated.changelog"
dated_changelog "$epoch" | cmp -s - "$scratch/dated.changelog" ||
  fail "with SOURCE_DATE_EPOCH=$epoch, the installed changelog is not dated with it:
$(dated_changelog "$epoch" | diff - "$scratch/dated.changelog" || true)"
[ "$(dpkg-parsechangelog -l "$scratch/dated.changelog" -S Timestamp)" = "$epoch" ] ||
  fail "dpkg-parsechangelog does not read the time $epoch off the dated changelog"

# A documentation folder given when the build is configured is where the
# copyright file and the changelog go.
cmake -S "$source_dir" -B "$scratch/docdir-build" -DBUILD_TESTING=OFF -DCMAKE_INSTALL_DOCDIR=share/doc/x \
  >"$scratch/docdir.log" 2>&1 &&
  cmake --build "$scratch/docdir-build" --parallel 2 --target Quarnel quarnel-check quarnel-extract quarnel-pack quarnel-reader changelog \
    >>"$scratch/docdir.log" 2>&1 ||
  fail "the build with -DCMAKE_INSTALL_DOCDIR=share/doc/x failed: $(cat "$scratch/docdir.log")"
cmake --install "$scratch/docdir-build" --prefix "$scratch/docdir" >/dev/null
installed=$(cd "$scratch/docdir" && find . ! -type d | LC_ALL=C sort | tr '\n' ' ')
[ "$installed" = "./bin/Quarnel ./bin/quarnel-check ./bin/quarnel-extract ./bin/quarnel-pack ./include/quarnel_reader.h ./lib/cmake/QuarnelReader/QuarnelReaderConfig.cmake ./lib/cmake/QuarnelReader/QuarnelReaderConfigVersion.cmake ./lib/libquarnel-reader.a ./lib/pkgconfig/quarnel-reader.pc ./share/doc/x/changelog.gz ./share/doc/x/copyright ./share/doc/x/quarnel-check.schema.json ./share/man/man1/Quarnel.1.gz ./share/man/man1/quarnel-check.1.gz ./share/man/man1/quarnel-extract.1.gz ./share/man/man1/quarnel-pack.1.gz " ] ||
  fail "with -DCMAKE_INSTALL_DOCDIR=share/doc/x, cmake --install put in place: $installed"

# The binaries: every ELF file that the plain install put in its bin
# folder, one list for every check of stripping below, so that a program
# added to the install is checked as Quarnel is.
# elf_files DIR: the ELF files below DIR, one a line, as paths below it;
# not static libraries, which readelf reads too (their members).
elf_files() { (cd "$1" && find . -type f -print | LC_ALL=C sort | while IFS= read -r f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" != '177ELF' ] || echo "${f#./}"
done); }
binaries=$(elf_files "$scratch/prefix/bin")
case " $(echo $binaries) " in *" Quarnel "*) ;; *) fail "the install's bin folder holds no ELF Quarnel: $binaries" ;; esac
# unstripped FILE: the sections of FILE that a stripped binary lacks
# (symbols, debugging information, compiler notes), one list.
unstripped() { readelf -SW "$1" | grep -oE '\.(symtab|strtab|debug_[a-z_]+|comment)\b' | sort -u | tr '\n' ' ' || true; }
# unstripped_archive FILE: the same for a static library, which keeps its
# members' symbols for the link.
unstripped_archive() { readelf -SW "$1" | grep -oE '\.(debug_[a-z_]+|comment)\b' | sort -u | tr '\n' ' ' || true; }
# runs FILE: FILE starts and ends without a signal (exit status below 126),
# run without arguments.
runs() {
  local status=0
  "$1" >/dev/null 2>&1 </dev/null || status=$?
  [ "$status" -lt 126 ]
}

# --strip, with the step that drops the .comment section, leaves every
# stripped binary where the install put it: under DESTDIR, given
# relative (to the folder the install runs in, as make install takes it) or
# absolute, for a bin folder below the prefix or configured as an absolute
# path. The build's own binaries keep both, so that the check can fail.
for name in $binaries; do
  notes=$(readelf -SW "$own/$name" | grep -oE '\.(symtab|comment)\b' | sort -u | tr '\n' ' ')
  [ "$notes" = ".comment .symtab " ] || fail "the build's $name has the sections '$notes', not .comment and .symtab to strip"
done
# stripped_install BINDIR BUILD DESTDIR [ARGUMENT...]: installs BUILD under
# DESTDIR with --strip, from the scratch folder, and checks that every
# binary in the folder BINDIR (below the scratch folder) is stripped and
# runs, and that Quarnel prints the banner.
stripped_install() {
  local where=$1 from=$2 destdir=$3 sections name
  shift 3
  (cd "$scratch" && DESTDIR=$destdir cmake --install "$from" --strip "$@" >"$scratch/strip.log" 2>&1) ||
    fail "DESTDIR=$destdir cmake --install $from --strip $* failed: $(cat "$scratch/strip.log")"
  for name in $binaries; do
    [ -x "$scratch/$where/$name" ] || fail "DESTDIR=$destdir cmake --install --strip $* put no executable at $where/$name"
    sections=$(unstripped "$scratch/$where/$name")
    [ -z "$sections" ] || fail "DESTDIR=$destdir cmake --install --strip $*: $where/$name keeps the sections $sections"
    runs "$scratch/$where/$name" || fail "DESTDIR=$destdir cmake --install --strip $*: $where/$name does not run"
  done
  [ "$("$scratch/$where/Quarnel" 2>/dev/null | head -n 1)" = "Quarnel $(dpkg-parsechangelog -l "$changelog" -S Version)" ] ||
    fail "DESTDIR=$destdir cmake --install --strip $*: $where/Quarnel does not print the banner"
}
stripped_install stage-rel/opt/q/bin "$own" stage-rel --prefix /opt/q
# The reader library too, as Debian strips a static library: no debugging
# information and no compiler notes in any of its members.
notes=$(readelf -SW "$own/libquarnel-reader.a" | grep -oE '\.comment\b' | sort -u)
[ "$notes" = .comment ] || fail "the build's libquarnel-reader.a has no .comment section to strip"
sections=$(unstripped_archive "$scratch/stage-rel/opt/q/lib/libquarnel-reader.a")
[ -z "$sections" ] || fail "cmake --install --strip: lib/libquarnel-reader.a keeps the sections $sections"
cmake -S "$source_dir" -B "$scratch/docdir-build" -DCMAKE_INSTALL_BINDIR=/usr/games >>"$scratch/docdir.log" 2>&1 ||
  fail "the build with -DCMAKE_INSTALL_BINDIR=/usr/games failed: $(cat "$scratch/docdir.log")"
stripped_install stage-games/usr/games "$scratch/docdir-build" stage-games
stripped_install stage-games-abs/usr/games "$scratch/docdir-build" "$scratch/stage-games-abs" --prefix /opt/q
installed=$(cd "$scratch/stage-games-abs" && find . ! -type d | LC_ALL=C sort | tr '\n' ' ')
[ "$installed" = "./opt/q/include/quarnel_reader.h ./opt/q/lib/cmake/QuarnelReader/QuarnelReaderConfig.cmake ./opt/q/lib/cmake/QuarnelReader/QuarnelReaderConfigVersion.cmake ./opt/q/lib/libquarnel-reader.a ./opt/q/lib/pkgconfig/quarnel-reader.pc ./opt/q/share/doc/x/changelog.gz ./opt/q/share/doc/x/copyright ./opt/q/share/doc/x/quarnel-check.schema.json ./opt/q/share/man/man1/Quarnel.1.gz ./opt/q/share/man/man1/quarnel-check.1.gz ./opt/q/share/man/man1/quarnel-extract.1.gz ./opt/q/share/man/man1/quarnel-pack.1.gz ./usr/games/Quarnel ./usr/games/quarnel-check ./usr/games/quarnel-extract ./usr/games/quarnel-pack " ] ||
  fail "with -DCMAKE_INSTALL_BINDIR=/usr/games, DESTDIR and --prefix /opt/q, cmake --install put in place: $installed"

# The uninstall target removes exactly the files of the last install, and
# the package's documentation folder once it is empty, for any prefix: here
# one with a blank and a quote, where a file beside the installed ones, a
# file named after the prefix's part before the blank, and folders that
# existed before (empty ones among them) must all stay as they were; then
# a new one, whose folders the install made.
# tree DIR: the names below DIR, and each file's SHA-256 sum.
tree() { (cd "$1" && find . -print | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort); }
uninstall() { cmake --build "$1" --target uninstall >"$scratch/uninstall.log" 2>&1; }
# said WORDS...: the uninstall's report, its lines joined, holds each of WORDS.
said() {
  local report word
  report=$(tr -s ' \n' '  ' <"$scratch/uninstall.log")
  for word; do [[ $report == *"$word"* ]] || return 1; done
}
prefix="$scratch/un do'ne"
mkdir -p "$prefix/bin" "$prefix/share/man/man1" "$prefix/share/doc/other" "$prefix/include" "$prefix/lib/pkgconfig" \
  "$prefix/lib/cmake"
echo "not Quarnel's" >"$prefix/bin/other tool"
echo "not Quarnel's either" >"$scratch/un"
before=$(tree "$prefix")
cmake --install "$own" --prefix "$prefix" >/dev/null
[ -f "$prefix/share/doc/quarnel/copyright" ] || fail "cmake --install --prefix '$prefix' installed no copyright file"
uninstall "$own" || fail "the uninstall from '$prefix' failed: $(cat "$scratch/uninstall.log")"
[ "$(tree "$prefix")" = "$before" ] ||
  fail "the uninstall from '$prefix' did not leave what was there before:
$(diff <(echo "$before") <(tree "$prefix") || true)"
[ "$(cat "$scratch/un")" = "not Quarnel's either" ] || fail "the uninstall from '$prefix' touched $scratch/un"
# Once more, with nothing left to remove: it fails, and names the files.
! uninstall "$own" || fail "a second uninstall from '$prefix' succeeded, with no file left to remove"
grep -q 'were not found' "$scratch/uninstall.log" || fail "a second uninstall does not say that the files were not found"
[ "$(tree "$prefix")" = "$before" ] || fail "a second uninstall from '$prefix' changed it"
# A list of installed files that this build does not explain, or a relative
# DESTDIR, removes nothing at all.
cmake --install "$own" --prefix "$prefix" >/dev/null
installed=$(tree "$prefix")
printf '\n%s' "$scratch/un" >>"$own/install_manifest.txt"
! uninstall "$own" || fail "the uninstall took a list of installed files with a line added"
grep -q '^ *Nothing removed' "$scratch/uninstall.log" || fail "the uninstall of a changed list does not say 'Nothing removed'"
[ "$(tree "$prefix")" = "$installed" ] && [ -f "$scratch/un" ] || fail "the uninstall of a changed list removed files"
# The relative DESTDIR: the install under it, run from a folder of its
# own, put the files below that folder; the same files lie below it in the
# build folder, where the uninstall's step runs, and in the prefix itself.
# Wherever it were taken from, or were it ignored, files would go: all stay.
mkdir "$scratch/relative"
(cd "$scratch/relative" && DESTDIR=stage cmake --install "$own" --prefix "$prefix" >/dev/null)
staged=$(tree "$scratch/relative/stage")
[ -f "$scratch/relative/stage$prefix/bin/Quarnel" ] || fail "DESTDIR=stage cmake --install put no Quarnel below stage"
cp -a "$scratch/relative/stage" "$own/stage"
! (cd "$scratch/relative" && DESTDIR=stage uninstall "$own") || fail "the uninstall took a relative DESTDIR"
said 'Nothing removed' DESTDIR stage ||
  fail "the uninstall with a relative DESTDIR does not say that nothing was removed, and why: $(cat "$scratch/uninstall.log")"
[ "$(tree "$prefix")" = "$installed" ] || fail "the uninstall with a relative DESTDIR removed files from '$prefix'"
[ "$(tree "$scratch/relative/stage")" = "$staged" ] ||
  fail "the uninstall with DESTDIR=stage removed files below stage in the folder it ran in"
[ "$(tree "$own/stage")" = "$staged" ] || fail "the uninstall with DESTDIR=stage removed files below stage in the build folder"
rm -rf "$own/stage"
cmake --install "$own" --prefix "$prefix" >/dev/null
uninstall "$own" && [ "$(tree "$prefix")" = "$before" ] || fail "the uninstall from '$prefix' failed at last"
# A new prefix: every file goes, and the CMake package's folder and the
# documentation folder; the folders made for bin, the header, the library,
# its pkg-config file and the manual page stay, as they may be shared with
# other software.
prefix=$scratch/new
cmake --install "$own" --prefix "$prefix" >/dev/null
uninstall "$own" || fail "the uninstall from a new prefix failed: $(cat "$scratch/uninstall.log")"
left=$(cd "$prefix" && find . -print | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = ". ./bin ./include ./lib ./lib/cmake ./lib/pkgconfig ./share ./share/doc ./share/man ./share/man/man1 " ] ||
  fail "the uninstall from a new prefix left $left"
# A list that two prefixes give back byte for byte: CMake writes a ';' in a
# path as a line break, so the install into "left;right" lists what the one
# into "left", a line break and "right" lists. Both prefixes hold the
# files; the uninstall removes nothing from either, and names both.
semicolon="$scratch/left;right" broken="$scratch/left
right"
cmake --install "$own" --prefix "$broken" >/dev/null
cp "$own/install_manifest.txt" "$scratch/broken.manifest"
cmake --install "$own" --prefix "$semicolon" >/dev/null
cmp -s "$own/install_manifest.txt" "$scratch/broken.manifest" ||
  fail "the installs into '$semicolon' and '$broken' list their files differently, so the row proves nothing"
both=$(tree "$semicolon" && tree "$broken")
! uninstall "$own" || fail "the uninstall took a list that two prefixes give back"
said 'Nothing removed' "$semicolon" "${broken%%$'\n'*}" ||
  fail "the uninstall of a list that two prefixes give back does not say that nothing was removed, naming both: $(cat "$scratch/uninstall.log")"
[ "$(tree "$semicolon" && tree "$broken")" = "$both" ] ||
  fail "the uninstall of a list that two prefixes give back removed files"
# Under an absolute DESTDIR, with the bin folder an absolute path: what the
# install put there goes; the documentation folder share/doc/x is not named
# after the package, so it stays.
DESTDIR=$scratch/stage-games-abs uninstall "$scratch/docdir-build" ||
  fail "the uninstall under DESTDIR failed: $(cat "$scratch/uninstall.log")"
left=$(cd "$scratch/stage-games-abs" && find . ! -type d)
[ -z "$left" ] && [ -d "$scratch/stage-games-abs/opt/q/share/doc/x" ] ||
  fail "the uninstall under DESTDIR left the files $left, or removed share/doc/x"

# The reader library, as a user's own C program uses it: built against the
# installed copy with pkg-config alone, and with CMake's find_package, from
# examples/, and run as doc/library.md shows it (each "$ command" of its
# "console" blocks, run in a folder that holds the sample and the example),
# and on a container that mkcontainer made damaged. The installed files
# name no path of the build or the source, and they work as well once the
# prefix is moved. pkg-config gives the header's folder, the library's and
# the library, nothing else: it needs no C++ runtime. A sanitized build's
# library calls the sanitizers' runtime, which its programs link as well.
cc_flags=(-std=c99 -Wall -Wextra -Wpedantic -Wconversion -Werror)
[ "$(cache QUARNEL_SANITIZE)" != ON ] || cc_flags+=(-fsanitize=address,undefined)
# example_pkg_config PKGCONFIG_DIR INCLUDEDIR LIBDIR OUT: builds the example
# into OUT with the flags that the pkg-config file in PKGCONFIG_DIR gives,
# and checks that they are INCLUDEDIR, LIBDIR and the library alone.
example_pkg_config() {
  local flags
  flags=$(PKG_CONFIG_PATH=$1 PKG_CONFIG_LIBDIR=/nonexistent pkg-config --cflags --libs quarnel-reader) ||
    fail "pkg-config finds no quarnel-reader in $1"
  # shellcheck disable=SC2086
  set -- "$@" $flags
  [ $# = 7 ] && [ "${5#-I}" != "$5" ] && [ "${6#-L}" != "$6" ] && [ "$7" = -lquarnel-reader ] ||
    fail "pkg-config gives for quarnel-reader in $1: $flags"
  [ "$(realpath -m "${5#-I}")" = "$(realpath -m "$2")" ] && [ "$(realpath -m "${6#-L}")" = "$(realpath -m "$3")" ] ||
    fail "pkg-config in $1 gives the folders ${5#-I} and ${6#-L}, not $2 and $3"
  cc "${cc_flags[@]}" "$source_dir/examples/list-streams.c" "$5" "$6" "$7" -o "$4" 2>"$scratch/cc.log" ||
    fail "cc list-streams.c \$(pkg-config --cflags --libs quarnel-reader) failed: $(cat "$scratch/cc.log")"
}
# example_cmake PREFIX OUT: builds the example into OUT with examples/CMakeLists.txt,
# which finds the library under PREFIX with find_package(QuarnelReader).
example_cmake() {
  local dir=$scratch/example-cmake
  rm -rf "$dir"
  { cmake -S "$source_dir/examples" -B "$dir" -DCMAKE_PREFIX_PATH="$1" -DCMAKE_C_FLAGS="${cc_flags[*]}" &&
    cmake --build "$dir"; } >"$scratch/example-cmake.log" 2>&1 ||
    fail "examples/CMakeLists.txt does not build against $1: $(cat "$scratch/example-cmake.log")"
  cp "$dir/list-streams" "$2"
}
# example_runs PROGRAM: PROGRAM prints what doc/library.md shows, and what
# the rows below say for a container made damaged by mkcontainer.
example_runs() {
  local dir block command shown printed commands=0 row
  dir=$(mktemp -d "$scratch/example-run.XXXXXX")
  cp "$source_dir/examples/sample.qrn" "$1" "$dir/"
  while IFS= read -r -d '' block; do
    command=${block%%$'\037'*}
    shown=${block#*$'\037'}
    commands=$((commands + 1))
    printed=$(cd "$dir" && bash -c "$command" 2>&1) || true
    [ "$printed" = "$shown" ] ||
      fail "doc/library.md shows for \$ $command:
$shown
but ${1##*/} prints:
$printed"
  done < <(awk '
    /^```console$/ { on = 1; next }
    on && /^```$/ { if (n) printf "%s%c", b, 0; on = 0; n = 0; next }
    on && /^\$ / { if (n) printf "%s%c", b, 0; b = substr($0, 3) "\037"; n = 1; first = 1; next }
    on && n { b = b (first ? "" : "\n") $0; first = 0 }' "$source_dir/doc/library.md")
  [ "$commands" -ge 3 ] || fail "doc/library.md shows only $commands commands in console blocks"
  # Rows: mkcontainer's arguments, the example's arguments after the
  # container, and what it prints, standard error and output in one.
  while IFS='|' read -r make args want; do
    # shellcheck disable=SC2086
    "$build/mkcontainer" "$dir/made.qrn" $make >/dev/null
    # shellcheck disable=SC2086
    printed=$(cd "$dir" && { ./list-streams made.qrn $args 2>&1; echo "[exit $?]"; })
    [ "$printed" = "$(printf '%b' "$want")" ] ||
      fail "list-streams made.qrn $args, of mkcontainer $make, prints:
$printed
not:
$(printf '%b' "$want")"
  done <<'ROWS'
2 3,4 5,6 -t 1=100||made.qrn: 2 streams, 108 bytes\n  stream 0: 8 bytes\n  stream 1: 100 bytes\nchunk 0 at byte 140, slices: 3 4\nchunk 1 at byte 163, slices: 5 6\nlist-streams: made.qrn is damaged at byte 190: didn't read exactly whole stream\nlist-streams: stream 1 is the first that does not add up\n[exit 1]
2 3,4 5,6 -c 3||list-streams: made.qrn is damaged at byte 140: stream count mismatch\n[exit 1]
2 3,4 5,6|7|made.qrn: 2 streams, 18 bytes\n  stream 0: 8 bytes\n  stream 1: 10 bytes\nlist-streams: made.qrn has no stream 7\n[exit 2]
ROWS
}
prefix=$scratch/prefix
example_pkg_config "$prefix/lib/pkgconfig" "$prefix/include" "$prefix/lib" "$scratch/list-streams"
example_runs "$scratch/list-streams"
example_cmake "$prefix" "$scratch/list-streams"
example_runs "$scratch/list-streams"
# No installed file names the build folder, the source folder or the prefix.
# A sanitized build is no build to install: the sanitizers' records of
# globals name each source file by its path as the compiler got it, past
# the prefix maps, so there the executables and the library are left out.
unnamed=("$prefix")
[ "$(cache QUARNEL_SANITIZE)" != ON ] || unnamed=(--exclude=Quarnel --exclude=quarnel-check --exclude=quarnel-extract --exclude=quarnel-pack --exclude="*.a" "$prefix")
for path in "$own" "$source_dir" "$build" "$prefix"; do
  named=$(grep -rlF "$path" "${unnamed[@]}" || true)
  [ -z "$named" ] || fail "installed files name $path: $named"
done
# Moved elsewhere, the installed tree still serves both ways.
cp -a "$prefix" "$scratch/moved"
example_pkg_config "$scratch/moved/lib/pkgconfig" "$scratch/moved/include" "$scratch/moved/lib" "$scratch/list-streams"
example_runs "$scratch/list-streams"
example_cmake "$scratch/moved" "$scratch/list-streams"
example_runs "$scratch/list-streams"
rm -rf "$scratch/moved"

# The copyright file is in Debian's machine-readable format and carries
# LICENSE: its copyright line as the Copyright field of "Files: *", and the
# notice after that line as the text of the Expat licence.
copyright=$doc/copyright
[ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file does not start with the format's Format line"
# Every line is a field, a continuation line (indented, " ." for a blank
# line), or a blank line between paragraphs.
bad=$(grep -nvE '^([A-Za-z][A-Za-z0-9-]*: ?.*| +[^ ].*|)$' "$copyright" || true)
[ -z "$bad" ] || fail "the copyright file has lines that are no field, continuation or separator: $bad"
# field PARAGRAPH_START NAME: the one-line field NAME of the paragraph whose
# first line is PARAGRAPH_START.
field() {
  awk -v start="$1" -v name="$2" 'BEGIN { RS = ""; FS = "\n" }
    $1 == start { for (i = 1; i <= NF; i++) if (index($i, name ": ") == 1) print substr($i, length(name) + 3) }' "$copyright"
}
holder=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE" | head -n 1)
[ -n "$holder" ] || fail "LICENSE has no line 'Copyright (c) YEAR HOLDER'"
[ "$(field 'Files: *' Copyright)" = "$holder" ] ||
  fail "the copyright file's Files: * paragraph says Copyright '$(field 'Files: *' Copyright)', LICENSE '$holder'"
[ "$(field 'Files: *' License)" = Expat ] ||
  fail "the copyright file's Files: * paragraph says License '$(field 'Files: *' License)', not Expat"
# The licence text, with the format's indentation undone, and LICENSE after
# its copyright line and the blank line that follows it; trailing blank
# lines dropped on both sides.
awk 'BEGIN { RS = ""; FS = "\n" }
  $1 == "License: Expat" && NF > 1 { for (i = 2; i <= NF; i++) { line = substr($i, 2); print (line == "." ? "" : line) } }' \
  "$copyright" >"$scratch/licence.packaged"
awk 'seen == 2 { print } seen == 1 { seen = 2 } /^Copyright \(c\) / && !seen { seen = 1 }' "$source_dir/LICENSE" |
  sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$scratch/licence.source"
[ -s "$scratch/licence.source" ] || fail "LICENSE holds no notice after its copyright line"
cmp -s "$scratch/licence.source" "$scratch/licence.packaged" ||
  fail "the copyright file's Expat text differs from LICENSE:
$(diff "$scratch/licence.source" "$scratch/licence.packaged" || true)"

# Every program in the install's bin folder has its manual page, and every
# page renders without a warning, with groff and with man, under its own
# name, with an EXIT STATUS.
for name in $binaries; do
  page=$scratch/prefix/share/man/man1/$name.1.gz
  [ -f "$page" ] || fail "the install puts bin/$name in place without its manual page share/man/man1/$name.1.gz"
  gzip -dc "$page" >"$scratch/$name.1"
  groff -man -Tutf8 -ww -z "$scratch/$name.1" 2>"$scratch/groff.err"
  [ ! -s "$scratch/groff.err" ] || fail "groff warns on $name.1: $(cat "$scratch/groff.err")"
  MANWIDTH=80 man -l "$page" >"$scratch/page.txt" 2>"$scratch/man.err"
  [ ! -s "$scratch/man.err" ] || fail "man warns on $name.1: $(cat "$scratch/man.err")"
  grep -q '^EXIT STATUS' "$scratch/page.txt" || fail "the rendered $name.1 has no EXIT STATUS"
  grep -qE "^ +$name +- " "$scratch/page.txt" || fail "the rendered $name.1 does not name $name in its NAME"
done

# Each "man -l build/PAGE" that README.md gives for reading a manual page in
# the source tree renders that page of the build under test, without a
# warning, and there is one for each page.
forms=$(grep -oE 'man -l build/[A-Za-z0-9./-]+' "$source_dir/README.md" | sort -u)
[ "$(wc -l <<<"$forms")" = 4 ] || fail "README.md gives not one man -l form for each manual page: $forms"
mkdir "$scratch/tree"
ln -s "$build" "$scratch/tree/build"
while read -r form; do
  name=${form##*/}
  name=${name%.1}
  (cd "$scratch/tree" && LC_ALL=C MANWIDTH=80 $form) >"$scratch/form.txt" 2>"$scratch/form.err" ||
    fail "README.md's $form fails: $(cat "$scratch/form.err")"
  [ ! -s "$scratch/form.err" ] || fail "README.md's $form warns: $(cat "$scratch/form.err")"
  grep -qE "^ +$name +- " "$scratch/form.txt" || fail "README.md's $form does not show the page of $name"
done <<<"$forms"

# The package, built twice, in build folders of different names: once with
# SOURCE_DATE_EPOCH unset, so that packaging/build-deb.sh dates it as the
# release is dated, with the time of the commit checked out (in an unpacked
# source archive, the time its packaging/source-info records), and once
# with that time given.
if [ -f "$source_dir/packaging/source-info" ]; then
  stamp=$(sed -n 's/^SOURCE_DATE_EPOCH=//p' "$source_dir/packaging/source-info")
else
  stamp=$(git -C "$source_dir" log -1 --format=%ct)
fi
[ "$stamp" != "$(dpkg-parsechangelog -l "$changelog" -S Timestamp)" ] ||
  fail "the commit's time is the changelog entry's, $stamp, so the package check cannot tell them apart"
# Beside the two, the package of an unpacked source archive of the source,
# whose packaging/source-info records a day after that time, built with two
# days after it given (see below), by the README's command, run there as it
# stands: build-deb.sh, then dpkg -i on the file the README names, with a
# dpkg on PATH whose -i records the file it is given and installs nothing.
# The check waits for it before it leaves.
recorded=$((stamp + 86400)) given=$((stamp + 2 * 86400))
readme_command=$(sed -n 's/^    \(packaging\/build-deb\.sh .*\)$/\1/p' "$source_dir/README.md")
[ "$(echo "$readme_command" | wc -l)" = 1 ] && [ -n "$readme_command" ] ||
  fail "README.md shows not one indented 'packaging/build-deb.sh ...' command but: $readme_command"
mkdir "$scratch/dpkg-stub"
cat >"$scratch/dpkg-stub/dpkg" <<'STUB'
#!/bin/sh
# dpkg, but for -i FILE, which records FILE and installs nothing.
if [ "$1" = -i ]; then
  [ $# -eq 2 ] && [ -f "$2" ] || { echo "dpkg: -i $2: no such package file" >&2; exit 1; }
  printf '%s\n' "$2" >>"$QUARNEL_DPKG_I"
  exit 0
fi
exec "$QUARNEL_DPKG" "$@"
STUB
chmod +x "$scratch/dpkg-stub/dpkg"
trap 'wait; rm -rf "$scratch"' EXIT
(
  SOURCE_DATE_EPOCH=$recorded bash "$source_dir/packaging/source-archive.sh" "$source_dir" "$scratch/archive" "$scratch/unpacked" &&
    cd "$scratch"/unpacked/quarnel-* &&
    SOURCE_DATE_EPOCH=$given QUARNEL_DPKG_I=$scratch/dpkg-i.list QUARNEL_DPKG=$(command -v dpkg) \
      PATH=$scratch/dpkg-stub:$PATH bash -c "$readme_command"
) >"$scratch/unpacked-build.log" 2>&1 &
unpacked_build=$!
env -u SOURCE_DATE_EPOCH bash "$source_dir/packaging/build-deb.sh" "$source_dir" "$scratch/build" "$scratch/deb" \
  >"$scratch/build.log" 2>&1 || fail "packaging/build-deb.sh failed: $(cat "$scratch/build.log")"
SOURCE_DATE_EPOCH=$stamp bash "$source_dir/packaging/build-deb.sh" "$source_dir" "$scratch/other-build" "$scratch/other-deb" \
  >"$scratch/other-build.log" 2>&1 || fail "packaging/build-deb.sh failed: $(cat "$scratch/other-build.log")"
deb=$(ls "$scratch"/deb/*.deb)
[ "$(ls "$scratch"/deb/*.*deb)" = "$deb" ] || fail "cpack made more than one package: $(ls "$scratch"/deb/*.*deb)"
cmp "$deb" "$scratch"/other-deb/*.deb ||
  fail "two builds of the package with SOURCE_DATE_EPOCH=$stamp differ"
# Every member of the package, control and data, is dated with that time.
# dated DEB EPOCH: every member of DEB is dated EPOCH.
dated() {
  local when part dates
  when=$(TZ=UTC date -d "@$2" '+%Y-%m-%d %H:%M:%S')
  for part in --ctrl-tarfile --fsys-tarfile; do
    dates=$(dpkg-deb "$part" "$1" | TZ=UTC tar -tv --full-time | awk '{print $4 " " $5}' | sort -u)
    [ "$dates" = "$when" ] || fail "${1#"$scratch/"}: dpkg-deb $part: files dated $dates, not $when"
  done
}
dated "$deb" "$stamp"
# A SOURCE_DATE_EPOCH that the caller sets wins over the time the source
# gives: in the second build's folder built again with it, and in the
# unpacked source archive's package, built beside the two, whose
# packaging/source-info records another time.
SOURCE_DATE_EPOCH=$given bash "$source_dir/packaging/build-deb.sh" "$source_dir" "$scratch/other-build" "$scratch/given-deb" \
  >"$scratch/given-build.log" 2>&1 || fail "packaging/build-deb.sh failed: $(cat "$scratch/given-build.log")"
dated "$scratch"/given-deb/*.deb "$given"
wait "$unpacked_build" ||
  fail "in the unpacked source archive, the README's command '$readme_command' failed: $(cat "$scratch/unpacked-build.log")"
[ "$(sed -n 's/^SOURCE_DATE_EPOCH=//p' "$scratch"/unpacked/quarnel-*/packaging/source-info)" = "$recorded" ] ||
  fail "the unpacked source archive's packaging/source-info does not record $recorded"
# dpkg -i was given the one package build-deb.sh made, under the name that
# its own fields give: PACKAGE_VERSION_ARCHITECTURE.deb.
readme_deb=$(cd "$scratch"/unpacked/quarnel-* && ls build-deb/package/*.*deb)
[ "$(cat "$scratch/dpkg-i.list")" = "$readme_deb" ] ||
  fail "the README's command gives dpkg -i '$(cat "$scratch/dpkg-i.list")', build-deb.sh made '$readme_deb'"
readme_deb=$(echo "$scratch"/unpacked/quarnel-*/"$readme_deb")
fields=$(dpkg-deb -f "$readme_deb" Package)_$(dpkg-deb -f "$readme_deb" Version)_$(dpkg-deb -f "$readme_deb" Architecture)
[ "${readme_deb##*/}" = "$fields.deb" ] || fail "the package ${readme_deb##*/} is named otherwise than its fields: $fields.deb"
dated "$readme_deb" "$given"

# lintian, with every tag shown: no error, no warning, and none of the
# hardening tags, which would mean Debian's flags did not reach the binary.
set +e
lintian --pedantic --display-info --display-experimental --fail-on error,warning "$deb" \
  >"$scratch/lintian.out" 2>&1
lintian_status=$?
set -e
echo "package check: lintian --pedantic on $(basename "$deb") said:"
sed 's/^/  /' "$scratch/lintian.out"
# lintian exits with 2 for a tag at a --fail-on level, with 1 when it could
# not check the package.
case $lintian_status in
  0) ;;
  2) fail "lintian reports errors or warnings" ;;
  *) fail "lintian did not check the package: exit status $lintian_status" ;;
esac
! grep -qE '^[EW]: ' "$scratch/lintian.out" || fail "lintian reports errors or warnings"
! grep -qE '^[A-Z]: [^ ]+: hardening-' "$scratch/lintian.out" || fail "lintian finds the binary not hardened"

dpkg-deb -x "$deb" "$scratch/root"
bin=$scratch/root/usr/bin/Quarnel
banner=$("$bin" 2>/dev/null | head -n 1)
version=$(dpkg-deb -f "$deb" Version)
[ "$banner" = "Quarnel $version" ] || fail "banner '$banner' but package version '$version'"
# The package's changelog is the source's, its newest entry dated with the
# package's time, and for this very package, version and maintainer.
dated_changelog "$stamp" >"$scratch/package.changelog"
gzip -dc "$scratch/root/usr/share/doc/quarnel/changelog.gz" | cmp -s - "$scratch/package.changelog" ||
  fail "the package's changelog is not packaging/changelog dated $stamp:
$(gzip -dc "$scratch/root/usr/share/doc/quarnel/changelog.gz" | diff "$scratch/package.changelog" - || true)"
for f in Source:Package Version:Version Maintainer:Maintainer; do
  from_changelog=$(dpkg-parsechangelog -l "$changelog" -S "${f%%:*}")
  from_package=$(dpkg-deb -f "$deb" "${f#*:}")
  [ "$from_changelog" = "$from_package" ] ||
    fail "the changelog's ${f%%:*} is '$from_changelog', the package's ${f#*:} '$from_package'"
done
cmp -s "$scratch/root/usr/share/doc/quarnel/copyright" "$copyright" ||
  fail "the package's copyright file differs from the installed one"
# Every binary in the package, the install's and no other, is stripped of
# symbols, debugging information and compiler notes.
packaged=$(elf_files "$scratch/root")
[ "$packaged" = "$(for name in $binaries; do echo "usr/bin/$name"; done)" ] ||
  fail "the package's binaries are $(echo $packaged), the install's $(echo $binaries)"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for name in $packaged; do
  sections=$(unstripped "$scratch/root/$name")
  [ -z "$sections" ] || fail "the package's $name keeps the sections $sections"
done
sections=$(unstripped_archive "$scratch/root/usr/lib/$multiarch/libquarnel-reader.a")
[ -z "$sections" ] || fail "the package's libquarnel-reader.a keeps the sections $sections"
# Every library that a binary of the package loads is declared, by the
# package that owns it.
depends=$(dpkg-deb -f "$deb" Depends)
for name in $packaged; do
  for lib in $(objdump -p "$scratch/root/$name" | awk '$1 == "NEEDED" {print $2}'); do
    path=$(readlink -f "$(ldd "$scratch/root/$name" | awk -v l="$lib" '$1 == l {print $3}')")
    # With /usr merged, the package may list the library under either path.
    owner=$( (dpkg -S "$path" || dpkg -S "/usr$path" || dpkg -S "${path#/usr}") 2>/dev/null |
      cut -d: -f1 | head -n 1)
    case ", $depends" in *", $owner "* | *", $owner,"* | *", $owner") ;;
      *) fail "Depends '$depends' lacks $owner, which holds $lib, which $name loads" ;;
    esac
  done
done
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | LC_ALL=C sort | tr '\n' ' ')
want="./usr/bin/Quarnel ./usr/bin/quarnel-check ./usr/bin/quarnel-extract ./usr/bin/quarnel-pack ./usr/include/quarnel_reader.h"
for file in cmake/QuarnelReader/QuarnelReaderConfig.cmake cmake/QuarnelReader/QuarnelReaderConfigVersion.cmake \
  libquarnel-reader.a pkgconfig/quarnel-reader.pc; do
  want="$want ./usr/lib/$multiarch/$file"
done
want="$want ./usr/share/doc/quarnel/changelog.gz ./usr/share/doc/quarnel/copyright ./usr/share/doc/quarnel/quarnel-check.schema.json ./usr/share/man/man1/Quarnel.1.gz"
[ "$files" = "$want ./usr/share/man/man1/quarnel-check.1.gz ./usr/share/man/man1/quarnel-extract.1.gz ./usr/share/man/man1/quarnel-pack.1.gz " ] || fail "the package holds: $files"
# Unpacked, the package's library, built with Debian's flags, serves the
# example as the installed one does.
example_pkg_config "$scratch/root/usr/lib/$multiarch/pkgconfig" "$scratch/root/usr/include" \
  "$scratch/root/usr/lib/$multiarch" "$scratch/list-streams"
example_runs "$scratch/list-streams"
example_cmake "$scratch/root/usr" "$scratch/list-streams"
example_runs "$scratch/list-streams"

# Unpacked, the package's Quarnel splits the sample.
cp "$source_dir/examples/sample.qrn" "$scratch/"
last=$("$bin" "$scratch/sample.qrn" | tail -n 1)
[ "$last" = "Done!" ] || fail "the packaged Quarnel ended with '$last'"
# And its quarnel-extract writes a stream as that split wrote it, into a
# file and to standard output.
"$scratch/root/usr/bin/quarnel-extract" "$scratch/sample.qrn" 0:"$scratch/extracted" 2 >"$scratch/extracted-2" ||
  fail "the packaged quarnel-extract fails on the sample"
cmp -s "$scratch/extracted" "$scratch/sample.qrn_000" && cmp -s "$scratch/extracted-2" "$scratch/sample.qrn_002" ||
  fail "the packaged quarnel-extract writes streams 0 and 2 otherwise than the packaged Quarnel"
# And its quarnel-pack makes the shipped sample again, byte for byte, as
# examples/make-sample.sh makes it, and packs the streams that the packaged
# Quarnel split from it back into it, at the slice size the script gives,
# here to standard output.
(cd "$scratch" && bash "$source_dir/examples/make-sample.sh" "$scratch/root/usr/bin" "$scratch/made.qrn") \
  >"$scratch/make-sample.log" 2>&1 || fail "examples/make-sample.sh with the packaged quarnel-pack failed: $(cat "$scratch/make-sample.log")"
cmp -s "$scratch/made.qrn" "$source_dir/examples/sample.qrn" ||
  fail "the packaged quarnel-pack, run by examples/make-sample.sh, does not make the shipped sample"
slice=$(sed -n 's/.*quarnel-pack" --slice \([0-9]*\) .*/\1/p' "$source_dir/examples/make-sample.sh")
[ -n "$slice" ] || fail "examples/make-sample.sh gives quarnel-pack no --slice"
"$scratch/root/usr/bin/quarnel-pack" --slice "$slice" -o - "$scratch/sample.qrn_000" "$scratch/sample.qrn_001" \
  "$scratch/sample.qrn_002" >"$scratch/packed.qrn" ||
  fail "the packaged quarnel-pack fails on the sample's streams"
cmp -s "$scratch/packed.qrn" "$scratch/sample.qrn" ||
  fail "the packaged quarnel-pack packs the sample's streams, as the packaged Quarnel split them, into another container"

# Nothing above touched the list of installed files in the build under test.
manifest_after=absent
[ ! -e "$manifest" ] || manifest_after=$(sha256sum <"$manifest")
[ "$manifest_after" = "$manifest_before" ] || fail "the check changed $manifest"
echo "package check: $(basename "$deb"), Depends: $depends"
