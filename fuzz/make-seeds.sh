#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the seeds for fuzzing and for the corpus replay, all made by
# mkcontainer and small enough to run thousands of times a second. Each
# fault seed meets the fault its name says, which tests/cli/corpus.sh checks.
#   containers  valid containers of several shapes and one of each kind of
#               fault a container can hold; several have 12 streams, more
#               than the limit harness leaves room for, so that they reach
#               the shared-descriptor fallback there
#   offsets     inputs of the offset harness: a first line with the offset
#               text, then a file holding a container at that offset; one
#               of each kind of offset and of fault an offset can give
# usage: fuzz/make-seeds.sh BIN_DIR OUT_DIR [containers|offsets]
set -eu
mk=$(cd "$1" && pwd)/mkcontainer
out=$2
kind=${3:-containers}
mkdir -p "$out"
cd "$out"

# Container layout of these seeds: 64-byte header, first chunk size, N
# totals, terminator and 15 zero words, so the chunks start at byte
# 132 + 4N; each chunk has 8 + 4N bytes before its slices.
containers() {
  "$mk" valid-one 1 10
  "$mk" valid-three 3 5,0,7 1,30,0 0,2,9
  "$mk" valid-none 0 - -
  "$mk" valid-empty-slices 2 0,0 3,4
  "$mk" valid-long-slice 2 2100,1
  "$mk" valid-twelve 12 1:12 2:12
  { cat valid-one; printf 'ignored after the last chunk'; } >valid-trailing

  # Ends before the header, inside the first chunk size, inside the table.
  head -c 40 valid-one >fault-short-header
  head -c 66 valid-one >fault-cut-first-size
  "$mk" fault-cut-table 3 5,1,7
  truncate -s 74 fault-cut-table
  # A zero among the totals ends the table early: the next total is then
  # read as the first padding word.
  "$mk" fault-zero-entry 2 1,1 -t 0=0
  "$mk" fault-padding 1 10 -p 3=1
  "$mk" fault-count 2 1,1 -c 1
  "$mk" fault-limit 1000 1:1000
  "$mk" fault-type 1 10 -y 0=2
  "$mk" fault-size 2 1,2 3,4 -z 1=0x20
  # The last chunk announces one more, which is not there.
  "$mk" fault-next-missing 1 10 -z 1=22
  # Chunk 0 starts at 144; its slice sizes at 152, its slices at 164.
  "$mk" fault-cut-sizes 3 5,1,7
  truncate -s 158 fault-cut-sizes
  "$mk" fault-cut-slice 3 5,1,7
  truncate -s 173 fault-cut-slice
  # Stream 0's slice starts at 156: the first 2048 bytes are copied, then
  # the input ends inside the next 2048.
  "$mk" fault-cut-long-slice 2 2100,1
  truncate -s 2216 fault-cut-long-slice
  # Chunk 1 starts at 248 and its slices at 304, 2 bytes each: the input
  # ends inside stream 10's, which the limit harness has share a descriptor.
  "$mk" fault-cut-shared-slice 12 1:12 2:12
  truncate -s 325 fault-cut-shared-slice
  "$mk" fault-no-chunks 2 -t '*=5'
  "$mk" fault-stream-longer 2 1,2 3,4 -t 1=5
  "$mk" fault-stream-shorter 12 1:12 2:12 -t 11=5
}

# offset NAME TEXT PAD CONTAINER: the seed NAME, whose first line is TEXT,
# followed by PAD zero bytes and the container.
offset() {
  { printf '%s\n' "$2"; head -c "$3" /dev/zero; cat "parts/$4"; } >"$1"
}

offsets() {
  mkdir parts
  (cd parts && containers)
  offset offset-decimal 64 64 valid-three
  offset offset-hex 0x40 64 valid-three
  offset offset-octal 0100 64 valid-three
  offset offset-blank-sign ' +64' 64 valid-three
  offset offset-empty '' 0 valid-three
  # No newline within the first 33 bytes: no offset argument at all.
  cp parts/valid-three offset-none
  offset offset-bad-format 12ab 0 valid-three
  offset offset-out-of-range 2147483648 0 valid-three
  offset offset-negative -1 0 valid-three
  offset offset-past-end 1000 0 valid-three
  # Positions in the size diagnostic count from the start of the file.
  offset offset-size 0x40 64 fault-size
  offset offset-cut-slice 16 16 fault-cut-slice
  rm -rf parts
}

case $kind in
  containers | offsets) "$kind" ;;
  *) echo "usage: fuzz/make-seeds.sh BIN_DIR OUT_DIR [containers|offsets]" >&2; exit 2 ;;
esac
