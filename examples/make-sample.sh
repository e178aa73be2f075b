#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the shipped sample container with quarnel-pack: three streams of
# text lines, of 4136, 144 and 52 bytes, in slices of at most 1100 bytes,
# so that it has four chunks and the two short streams carry empty slices
# after the first. The bytes depend only on these lines and that size.
# usage: examples/make-sample.sh BIN_DIR [OUT]
set -eu
out=${2:-$(dirname "$0")/sample.qrn}
# The streams are made in a folder of their own beside the caller, named
# relative to it, as a program under an emulator or Wine reads it too.
streams=$(mktemp -d ./sample-streams.XXXXXX)
trap 'rm -rf "$streams"' EXIT
index=0
for size in 4136 144 52; do
  awk -v s=$index 'BEGIN { for (i = 1; i <= 300; i++) printf "stream %d, line %04d\n", s, i }' |
    head -c $size >"$streams/$index.txt"
  index=$((index + 1))
done
rm -f "$out"
"$1/quarnel-pack" --slice 1100 -o "$out" "$streams/0.txt" "$streams/1.txt" "$streams/2.txt"
