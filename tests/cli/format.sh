# Containers written byte by byte, so that the format is pinned by something
# other than the project's own generator.
header() {  # 64 bytes: 48 of text, the stream count, 12 more of text
  printf '%-48.48s' 'header text that a splitter ignores'
  bytes 00 00 00 "$1"
  printf 'also ignored'
}
zero_words() {  # the terminator and the 15 zero words after it
  head -c 64 /dev/zero
}

title "two streams over two chunks"
{
  header 02
  bytes 00 00 00 13          # first chunk size: 8 + 4 * 2 + 3
  bytes 00 00 00 03          # stream 0's total
  bytes 00 00 00 02          # stream 1's total
  zero_words
  bytes 00 00 00 03          # chunk 1: type
  bytes 00 00 00 12          #          next chunk size: 8 + 4 * 2 + 2
  bytes 00 00 00 02          #          stream 0's slice size
  bytes 00 00 00 01          #          stream 1's slice size
  printf 'abX'               #          the slices
  bytes 00 00 00 03          # chunk 2: type
  bytes 00 00 00 00          #          next chunk size: none, the last
  bytes 00 00 00 01          #          stream 0's slice size
  bytes 00 00 00 01          #          stream 1's slice size
  printf 'cY'                #          the slices
} >c
run Quarnel c
echo "c_000 holds '$(cat c_000)', c_001 holds '$(cat c_001)'"

# A chunk's size is checked in 32-bit arithmetic: slice sizes that add up to
# 2^32 + 16 pass as 16. The run then ends inside the 4 GiB slice.
title "slice sizes whose sum wraps past 2^32"
{
  header 02
  bytes 00 00 00 20          # first chunk size: 8 + 4 * 2 + (2^32 + 16 mod 2^32)
  bytes ff ff ff ff          # stream 0's total
  bytes 00 00 00 11          # stream 1's total
  zero_words
  bytes 00 00 00 03          # chunk 1: type
  bytes 00 00 00 00          #          next chunk size: none
  bytes ff ff ff ff          #          stream 0's slice size
  bytes 00 00 00 11          #          stream 1's slice size
  printf 'only the start of a 4 GiB slice'
} >w
run Quarnel w
echo "w_000 holds $(size w_000) bytes, w_001 $(size w_001)"
