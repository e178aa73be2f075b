#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the release source archive, OUTDIR/quarnel-VERSION.tar.gz, from
# SOURCE_DIR, which is either a git checkout or an unpacked source archive:
#  - from a checkout: the files git tracks in the commit checked out
#    (uncommitted changes are left out), and packaging/source-info, written
#    here, which records the version, the commit, the time that serves as
#    SOURCE_DATE_EPOCH (the commit's, unless SOURCE_DATE_EPOCH is set), and
#    the archive's files;
#  - from an unpacked source archive, without git: the files that its
#    packaging/source-info lists, and that file, with the same time unless
#    SOURCE_DATE_EPOCH is set. Build folders and other files made in it
#    since are left out.
# So the archive made from an unpacked one is byte for byte the one it was
# unpacked from. Its files have mode 755 where they are executable and 644
# otherwise, its folders 755, owner and group 0, all the time given, in
# the order of their names. With TREE_DIR, the archive's folder,
# quarnel-VERSION, is also left there, for a build from exactly its files.
# A listed file that is missing or is not a plain file (a folder, a
# symbolic link, a FIFO) stops it, named: the archive would lack it. On
# failure, no archive is left behind.
# usage: packaging/source-archive.sh SOURCE_DIR OUTDIR [TREE_DIR]
set -euo pipefail
[ $# -eq 2 ] || [ $# -eq 3 ] || { echo "usage: packaging/source-archive.sh SOURCE_DIR OUTDIR [TREE_DIR]" >&2; exit 2; }
export LC_ALL=C TZ=UTC
umask 022
fail() { echo "source archive: $*" >&2; exit 1; }
source_dir=$(cd "$1" && pwd -P)
info=packaging/source-info
work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-source.XXXXXX")
trap 'rm -rf "$work"' EXIT

# project_version FILE: the version in a CMakeLists.txt.
project_version() { sed -n 's/^project(Quarnel VERSION \([0-9.]*\) .*/\1/p' "$1"; }

if [ -f "$source_dir/$info" ]; then
  from=$source_dir
  commit=$(sed -n 's/^commit=//p' "$from/$info")
  epoch=$(sed -n 's/^SOURCE_DATE_EPOCH=//p' "$from/$info")
  sed -n '/^files:$/,$p' "$from/$info" | tail -n +2 >"$work/files"
  [ -n "$commit" ] && [ -n "$epoch" ] && [ -s "$work/files" ] ||
    fail "$from/$info holds no commit=, SOURCE_DATE_EPOCH= or files: list"
elif top=$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null) && [ "$(cd "$top" && pwd -P)" = "$source_dir" ]; then
  # The checkout's own top folder, not a folder inside another checkout.
  commit=$(git -C "$source_dir" rev-parse --verify 'HEAD^{commit}')
  epoch=$(git -C "$source_dir" log -1 --format=%ct "$commit")
  if git -C "$source_dir" ls-files --error-unmatch "$info" >/dev/null 2>&1; then
    fail "$info is tracked; it is written into the archive only"
  fi
  from=$work/commit
  mkdir "$from"
  git -C "$source_dir" archive --format=tar "$commit" | tar -x -C "$from"
  git -C "$source_dir" ls-tree -r -z --name-only "$commit" | tr '\n\0' '\a\n' >"$work/files"
  ! grep -q $'\a' "$work/files" || fail "commit $commit tracks a file whose name holds a line break"
else
  fail "$source_dir is neither the top of a git checkout (with git installed) nor an unpacked source archive (with $info)"
fi
epoch=${SOURCE_DATE_EPOCH:-$epoch}
case $epoch in
  '' | *[!0-9]*) fail "SOURCE_DATE_EPOCH is '$epoch', not a count of seconds" ;;
esac
version=$(project_version "$from/CMakeLists.txt")
[ -n "$version" ] || fail "no project(Quarnel VERSION ...) in $from/CMakeLists.txt"
if [ "$from" = "$source_dir" ] && [ "$(sed -n 's/^version=//p' "$from/$info")" != "$version" ]; then
  fail "$info says version $(sed -n 's/^version=//p' "$from/$info"), CMakeLists.txt $version"
fi

top=quarnel-$version
tree=$work/tree/$top
mkdir -p "$tree"
# A last line without a line end is a file too, not one to skip.
while IFS= read -r file || [ -n "$file" ]; do
  [ "$file" != "$info" ] || continue
  # A name that climbs out of the source folder, or starts at the root,
  # would pack a file from elsewhere on the machine.
  case /$file/ in
    //* | */../*) fail "$info lists $file, which lies outside the source folder" ;;
  esac
  [ -f "$from/$file" ] && [ ! -L "$from/$file" ] || fail "$from/$file is missing or not a plain file"
  mode=644
  [ ! -x "$from/$file" ] || mode=755
  install -D -m "$mode" "$from/$file" "$tree/$file"
done <"$work/files"
{
  echo "# Written into the source archive by packaging/source-archive.sh: the"
  echo "# version, the commit the archive was made from, the time that a release"
  echo "# built from it takes as SOURCE_DATE_EPOCH, and the archive's files, one"
  echo "# a line after \"files:\", this one aside."
  echo "version=$version"
  echo "commit=$commit"
  echo "SOURCE_DATE_EPOCH=$epoch"
  echo "files:"
  grep -vxF "$info" "$work/files"
} >"$tree/$info"
chmod 644 "$tree/$info"

mkdir -p "$2"
out=$(cd "$2" && pwd)
tar -C "$work/tree" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --format=gnu -cf - "$top" |
  gzip -9n >"$work/$top.tar.gz"
mv -f "$work/$top.tar.gz" "$out/$top.tar.gz"
if [ $# -eq 3 ]; then
  mkdir -p "$3"
  rm -rf "${3:?}/$top"
  mv "$tree" "$3/$top"
fi
echo "source archive: $out/$top.tar.gz, quarnel $version from commit $commit"
