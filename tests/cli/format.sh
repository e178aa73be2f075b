# SPDX-License-Identifier: MIT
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

# The slices carry the bytes a text mode would change (line feed 0a,
# carriage return 0d, and 1a, which ends a text file on Windows), and so
# do the table and the chunk sizes.
title "two streams over two chunks"
{
  header 02
  bytes 00 00 00 1a          # first chunk size: 8 + 4 * 2 + 10
  bytes 00 00 00 0d          # stream 0's total
  bytes 00 00 00 0a          # stream 1's total
  zero_words
  bytes 00 00 00 03          # chunk 1: type
  bytes 00 00 00 1d          #          next chunk size: 8 + 4 * 2 + 13
  bytes 00 00 00 08          #          stream 0's slice size
  bytes 00 00 00 02          #          stream 1's slice size
  bytes 0a 0d 0a 1a 0d 0d 0a 1a      # stream 0's slice
  bytes 1a 0a                        # stream 1's slice
  bytes 00 00 00 03          # chunk 2: type
  bytes 00 00 00 00          #          next chunk size: none, the last
  bytes 00 00 00 05          #          stream 0's slice size
  bytes 00 00 00 08          #          stream 1's slice size
  bytes 0d 0a 0d 1a 0a               # stream 0's slice
  bytes 0d 0d 0a 1a 0a 0d 1a 0a      # stream 1's slice
} >c
run Quarnel c
echo "c_000 holds $(hex c_000)"
echo "c_001 holds $(hex c_001)"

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
