#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks packaging/source-archive.sh on a small checkout of its own making:
#  - a listed file that is missing or is not a plain file stops it, the
#    report naming the file, and no archive is left: listed in the
#    packaging/source-info of an unpacked archive (missing, missing on a
#    last line without a line end, a folder, a symbolic link to a plain
#    file, a FIFO) or tracked in git (a symbolic link, a submodule's
#    folder);
#  - every member of the archive, folders too, carries the time that
#    packaging/source-info records: SOURCE_DATE_EPOCH where the caller sets
#    it, over the commit's time and over the time an unpacked archive's
#    packaging/source-info records, and that time where it is unset;
#  - from a checkout with changes not committed (tracked files changed, one
#    of them staged, a file not tracked), the archive holds the commit's
#    files, byte for byte, and no other.
# Where a tool it needs is missing, it is skipped (exit status 77).
# usage: source-archive.sh SOURCE_DIR
set -eu
missing=
for need in git:git tar:tar gzip:gzip mkfifo:coreutils timeout:coreutils; do
  command -v "${need%%:*}" >/dev/null 2>&1 || missing="$missing, ${need%%:*} (package ${need#*:})"
done
if [ -n "$missing" ]; then
  echo "skipped: source archive check needs ${missing#, }, not found on PATH"
  exit 77
fi
script=$(cd "$1" && pwd)/packaging/source-archive.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-source-check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tmp" "$scratch/home"
# git reads no configuration of the user's.
export TMPDIR=$scratch/tmp HOME=$scratch/home GIT_CONFIG_NOSYSTEM=1 LC_ALL=C TZ=UTC
fail() { echo "source archive check: $*" >&2; exit 1; }

# The checkout: a project file, an executable, a file in a folder; its
# commit dated t0. Three times, so that each row tells them apart.
t0=1000000000 t1=1100000000 t2=1200000000
commit() { GIT_COMMITTER_DATE=@$t0 GIT_AUTHOR_DATE=@$t0 git -c user.name=check -c user.email=check@example.org commit -q "$@"; }
repo=$scratch/repo
mkdir -p "$repo/packaging"
echo 'project(Quarnel VERSION 1.0 LANGUAGES CXX)' >"$repo/CMakeLists.txt"
echo 'notes' >"$repo/README"
printf '#!/bin/sh\n' >"$repo/packaging/build.sh"
chmod +x "$repo/packaging/build.sh"
(cd "$repo" && git init -q && git add . && commit -m checkout)

# archive SOURCE [SOURCE_DATE_EPOCH]: the script's archive of SOURCE, made
# into $scratch/out (emptied first), SOURCE_DATE_EPOCH unset where none is
# given; its output in $scratch/log. A minute bounds a run that hangs on a
# FIFO it reads.
archive() {
  rm -rf "$scratch/out"
  if [ $# -eq 2 ]; then
    SOURCE_DATE_EPOCH=$2 timeout 60 bash "$script" "$1" "$scratch/out" >"$scratch/log" 2>&1
  else
    env -u SOURCE_DATE_EPOCH timeout 60 bash "$script" "$1" "$scratch/out" >"$scratch/log" 2>&1
  fi
}

# Each member's time and the recorded one, from the checkout and from the
# archive unpacked, each with SOURCE_DATE_EPOCH unset and set.
unpacked=$scratch/unpacked/quarnel-1.0
while read -r from given want; do
  what="from the $from with SOURCE_DATE_EPOCH=$given"
  source=$repo
  [ "$from" = checkout ] || source=$unpacked
  if [ "$given" = unset ]; then archive "$source"; else archive "$source" "$given"; fi ||
    fail "$what: the script failed: $(cat "$scratch/log")"
  times=$(tar -tvzf "$scratch/out/quarnel-1.0.tar.gz" --full-time | awk '{print $4 " " $5}' | sort -u | tr '\n' ' ')
  [ "$times" = "$(date -u -d "@$want" '+%Y-%m-%d %H:%M:%S') " ] ||
    fail "$what: the members are dated ${times% }, not $(date -u -d "@$want" '+%Y-%m-%d %H:%M:%S') (@$want)"
  recorded=$(tar -xzOf "$scratch/out/quarnel-1.0.tar.gz" quarnel-1.0/packaging/source-info | sed -n 's/^SOURCE_DATE_EPOCH=//p')
  [ "$recorded" = "$want" ] || fail "$what: packaging/source-info records SOURCE_DATE_EPOCH=$recorded, not $want"
  # The archive dated t1 is the one unpacked for the rows after.
  if [ "$given" = $t1 ]; then
    mkdir "$scratch/unpacked"
    tar -xzf "$scratch/out/quarnel-1.0.tar.gz" -C "$scratch/unpacked"
  fi
done <<ROWS
checkout unset $t0
checkout $t1 $t1
archive unset $t1
archive $t2 $t2
ROWS
echo "source archive check: dated by the commit, by packaging/source-info, and by SOURCE_DATE_EPOCH over either"

# From a checkout with changes not committed, the archive holds the
# commit's files as committed: not tracked files changed and left so, nor
# one changed and staged, nor a file git does not track.
echo 'changed, not committed' >"$repo/README"
echo '# changed, not committed' >>"$repo/CMakeLists.txt"
printf '#!/bin/sh\necho staged\n' >"$repo/packaging/build.sh"
git -C "$repo" add packaging/build.sh
echo 'not tracked' >"$repo/untracked"
archive "$repo" || fail "from a checkout with changes not committed, the script failed: $(cat "$scratch/log")"
rm -rf "$scratch/dirty"
mkdir "$scratch/dirty"
tar -xzf "$scratch/out/quarnel-1.0.tar.gz" -C "$scratch/dirty"
got=$(cd "$scratch/dirty/quarnel-1.0" && find . -type f ! -path ./packaging/source-info | LC_ALL=C sort | tr '\n' ' ')
[ "$got" = "./CMakeLists.txt ./README ./packaging/build.sh " ] ||
  fail "from a checkout with changes not committed, the archive holds $got"
for file in CMakeLists.txt README packaging/build.sh; do
  git -C "$repo" show "HEAD:$file" | cmp -s - "$scratch/dirty/quarnel-1.0/$file" ||
    fail "from a checkout with changes not committed, the archive's $file is not the commit's: $(cat "$scratch/dirty/quarnel-1.0/$file")"
done
git -C "$repo" reset -q --hard
rm "$repo/untracked"
[ -z "$(git -C "$repo" status --porcelain)" ] || fail "the checkout is not clean again: $(git -C "$repo" status --porcelain)"
echo "source archive check: from a checkout with changes not committed, the archive holds the commit's files"

# refused WHAT SOURCE NAME: the script, on SOURCE, fails naming NAME, and
# leaves no archive.
refused() {
  if archive "$2"; then fail "$1: the script made an archive: $(cat "$scratch/log")"; fi
  grep -q "/$3 is missing or not a plain file\$" "$scratch/log" || fail "$1: the report does not name $3: $(cat "$scratch/log")"
  [ -z "$(ls -A "$scratch/out" 2>/dev/null)" ] || fail "$1: the script left $(ls -A "$scratch/out")"
}
# In a copy of the unpacked archive, a listed file missing or spoilt; gone
# is listed on a last line without a line end.
while read -r what name spoil; do
  rm -rf "$scratch/spoilt"
  cp -a "$unpacked" "$scratch/spoilt"
  (cd "$scratch/spoilt" && eval "$spoil")
  refused "packaging/source-info lists $name, $what" "$scratch/spoilt" "$name"
done <<'ROWS'
missing README rm README
missing gone printf gone >>packaging/source-info
folder README rm README && mkdir README
link README rm README && ln -s CMakeLists.txt README
FIFO README rm README && mkfifo README
ROWS
# A listed name that leaves the source folder, climbing out of it or from
# the root, is refused too, though a plain file lies there.
outside=$scratch/outside
echo 'not the source' >"$outside"
while read -r what spoil; do
  rm -rf "$scratch/spoilt"
  cp -a "$unpacked" "$scratch/spoilt"
  (cd "$scratch/spoilt" && eval "$spoil")
  if archive "$scratch/spoilt"; then fail "packaging/source-info lists a file $what: the script made an archive"; fi
  grep -q "lies outside the source folder\$" "$scratch/log" ||
    fail "packaging/source-info lists a file $what: the report does not say it lies outside: $(cat "$scratch/log")"
  [ -z "$(ls -A "$scratch/out" 2>/dev/null)" ] || fail "packaging/source-info lists a file $what: the script left $(ls -A "$scratch/out")"
done <<'ROWS'
above-the-folder echo ../outside >>packaging/source-info
from-the-root echo "$outside" >>packaging/source-info
ROWS
# In a clone of the checkout, a commit that tracks a symbolic link to a
# plain file, or a submodule's folder (a commit of the checkout's own).
while read -r what name track; do
  rm -rf "$scratch/clone"
  git clone -q "$repo" "$scratch/clone"
  (cd "$scratch/clone" && eval "$track" && commit -m "$what")
  refused "the commit tracks $name, $what" "$scratch/clone" "$name"
done <<'ROWS'
link notes ln -s README notes && git add notes
submodule sub git update-index --add --cacheinfo "160000,$(git rev-parse HEAD),sub"
ROWS
echo "source archive check: a listed file missing, not a plain file or outside the source folder, in packaging/source-info or tracked, is refused by name"
