# SPDX-License-Identifier: MIT
# quarnel-pack and Quarnel are inverses: seeded random sets of files, from
# none to 999, with sizes at a slice's edges (1, BYTES-1, BYTES, BYTES+1,
# 2*BYTES, ...) and slices from 1 byte to the default, are packed; Quarnel
# splits each container back into exactly the files; quarnel-check finds it
# whole, with the files' count and total and the number of chunks that the
# longest file needs, and a length worked out here from the layout; and
# packing again gives the same bytes from copies of the files under other
# names, in another folder, with other times. (To standard output:
# packstdout.sh.)
# Then a few containers against the bytes worked out by hand from the
# layout (doc/container.md), so that pack and Quarnel cannot agree on a
# wrong format.
makefiles="python3 $SOURCE_DIR/tests/cli/lib/makefiles.py"

# numbers LINE: the numbers of quarnel-check's totals line, "N streams, T
# bytes to write, K chunks, L bytes of container", as "N T K L".
numbers() {
  sed -n -E 's/^([0-9]+) streams?, ([0-9]+) bytes? to write, ([0-9]+) chunks?, ([0-9]+) bytes? of container$/\1 \2 \3 \4/p'
}

echo "## round trips: one line a row"
while read -r name seed count sizes slice; do
  mkdir "$name" && cd "$name" && mkdir in out again
  slice_args=()
  [ "$slice" = - ] || slice_args=(--slice "$slice")
  bytes=${slice/-/65536}
  [ "$count" = 0 ] || (cd in && $makefiles want "$seed" "$count" "$sizes" "$bytes")
  files=()
  [ "$count" = 0 ] || files=(in/want_*)
  line="$name: $count files"
  status=0
  quarnel-pack "${slice_args[@]}" -o c "${files[@]}" 2>err || status=$?
  if [ "$status" != 0 ] || [ -s err ]; then
    echo "$line: WRONG: packing ended with status $status: $(tr '\n' ' ' <err)"
    cd ..
    continue
  fi
  # What the layout gives: the files' total, the chunks the longest file
  # needs, and the length: the header and table (132 + 4N bytes), each
  # chunk's type, next size and slice sizes (8 + 4N), and the bytes.
  total=0 chunks=0
  for f in "${files[@]}"; do
    n=$(size "$f")
    total=$((total + n))
    need=$(((n + bytes - 1) / bytes))
    [ "$need" -le "$chunks" ] || chunks=$need
  done
  length=$((132 + 4 * count + chunks * (8 + 4 * count) + total))
  line="$line, $total bytes, slice $bytes"

  cp c out/c
  status=0
  (cd out && Quarnel c) >split.out 2>err || status=$?
  if [ "$status" = 0 ] && [ ! -s err ] && [ "$(tr -d '\r' <split.out | tail -n 1)" = "Done!" ]; then
    line="$line; split: $(streams out/c in/want)"
  else
    line="$line; split: WRONG: status $status: $(tr '\n' ' ' <err)"
  fi

  status=0
  quarnel-check c >check.out 2>err || status=$?
  got=$(tr -d '\r' <check.out | numbers)
  if [ "$status" = 0 ] && [ "$got" = "$count $total $chunks $length" ] && [ "$(size c)" = "$length" ]; then
    line="$line; check: whole, $chunks chunks, $length bytes as worked out"
  else
    line="$line; check: WRONG: status $status, '$got' against '$count $total $chunks $length', $(size c) bytes"
  fi

  # Again, from copies named otherwise (r0, r1, ... keeps their order),
  # elsewhere, with other times.
  again=()
  copies=()
  for i in "${!files[@]}"; do
    cp "${files[$i]}" "again/r$i"
    touch -d "2001-02-03 04:05:06" "again/r$i"
    copies+=("again/r$i")
  done
  quarnel-pack "${slice_args[@]}" -o again/other.qrn "${copies[@]}" 2>err || true
  cmp -s again/other.qrn c || again+=("the copies' container differs")
  if [ ${#again[@]} = 0 ]; then
    line="$line; again: same bytes"
  else
    line="$line; again: WRONG: ${again[*]}"
  fi
  echo "$line"
  cd ..
done <<'TABLE'
none            0   0    -      -
one-byte        1   1    1      1
edges-slice-1   2   9    edges  1
edges-slice-2   3   9    edges  2
edges-slice-7   4   16   edges  7
edges-2048      5   40   edges  2048
edges-65536     6   12   edges  65536
edges-default   7   12   edges  -
used-up-early   8   5    1,100,7,8,50  7
random-999      9   999  1-300  -
edges-999-s1    10  999  edges  1
edges-999-s7    11  999  edges  7
TABLE

# ---- Layouts worked out by hand
# w HEX: a 32-bit word, big-endian, as hex shows it; z N: N zero bytes.
w() {
  printf '%08x' "0x$1" | sed -E 's/(..)(..)(..)(..)/\1 \2 \3 \4/'
}
z() {
  local i out=
  for ((i = 0; i < $1; i++)); do out+=" 00"; done
  echo "${out# }"
}
# layout NAME WANT CMD...: whether the command makes c of the bytes WANT.
# Each row: its files, the command, and the bytes. The header is 48 zero
# bytes, the stream count, 12 zero bytes; then the first chunk's size, the
# table of totals, its 0 and 15 zero words (60 bytes); then each chunk:
# type 3, the next chunk's size (0 for the last), the slice sizes, the
# slices. A chunk's size is 8 + 4N + its slices.
layout() {
  local name=$1 want=$2
  shift 2
  "$@" 2>err || true
  if [ -f c ] && [ "$(hex c)" = "$want" ]; then
    echo "$name: as worked out by hand"
  else
    echo "$name: WRONG: $(tr '\n' ' ' <err)"
    [ ! -f c ] || echo "  got:  $(hex c)"
    echo "  want: $want"
  fi
  rm -f c
}
echo "## layouts against the bytes worked out by hand"
mkdir layouts && cd layouts
printf 'ab' >ab
printf 'cde' >cde
printf 'a' >a
printf 'xyz' >xyz
printf '\r\n\032\n\r' >crlf
# No files: count 0, first chunk size 0 (no chunks), the table's 0, 15
# zero words: 132 zero bytes.
layout "no files" "$(z 132)" quarnel-pack -o c
# "ab" and "cde" in slices of 2: chunk 0 carries 2 and 2 bytes, 8 + 8 + 4 =
# 20 (0x14) bytes; chunk 1 carries 0 and 1, 8 + 8 + 1 = 17 (0x11) bytes.
layout "ab, cde at --slice 2" \
  "$(z 48) $(w 2) $(z 12) $(w 14) $(w 2) $(w 3) $(w 0) $(z 60) \
$(w 3) $(w 11) $(w 2) $(w 2) 61 62 63 64 \
$(w 3) $(w 0) $(w 0) $(w 1) 65" quarnel-pack --slice 2 -o c ab cde
# "a" used up after chunk 0, then empty slices: chunk 0 is 8 + 8 + 2 = 18
# (0x12) bytes, chunks 1 and 2 are 8 + 8 + 1 = 17 (0x11) bytes each.
layout "a, xyz at --slice 1" \
  "$(z 48) $(w 2) $(z 12) $(w 12) $(w 1) $(w 3) $(w 0) $(z 60) \
$(w 3) $(w 11) $(w 1) $(w 1) 61 78 \
$(w 3) $(w 11) $(w 0) $(w 1) 79 \
$(w 3) $(w 0) $(w 0) $(w 1) 7a" quarnel-pack --slice 1 -o c a xyz
# Line ends and ^Z pass as they are (Windows' text mode would change
# them), at the default slice and at the largest: one chunk of 8 + 4 + 5
# = 17 (0x11) bytes.
crlf_want="$(z 48) $(w 1) $(z 12) $(w 11) $(w 5) $(w 0) $(z 60) \
$(w 3) $(w 0) $(w 5) 0d 0a 1a 0a 0d"
layout "CR LF ^Z at the default slice" "$crlf_want" quarnel-pack -o c crlf
layout "CR LF ^Z at --slice 4294967295" "$crlf_want" quarnel-pack --slice 4294967295 -o c crlf
layout "CR LF ^Z at --slice 0x10" "$crlf_want" quarnel-pack --slice 0x10 -o c crlf
cd ..
