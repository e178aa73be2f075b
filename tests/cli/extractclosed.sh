# SPDX-License-Identifier: MIT
# needs: posix guard
# Started without standard output, quarnel-extract must not write a stream
# into the null device that stands in for it: a stream asked for standard
# output is refused with a report, exit status 1; streams into files are
# written whole, and the report of a fault still arrives where standard
# error is open. Standard input closed reads as an empty container.
mkcontainer -e want c 2 5,3000 7,1
mkcontainer -e wantbad bad 2 5,3000 7,1 -t 1=3000
# holds FILE WANT: whether the output holds the stream's bytes exactly.
holds() {
  if cmp -s "$1" "$2"; then
    echo "$1: the stream's $(size "$2") bytes"
  else
    echo "$1: $(size "$1") bytes, NOT the stream's $(size "$2")"
  fi
}
title "standard output closed, a stream for it"
run closing 1 quarnel-extract c 1
# Refused before any output file is made.
title "standard output closed, a stream for it and one into a file"
run closing 1 quarnel-extract c 1:- 0:a
if [ -e a ]; then echo "a was made"; else echo "a was not made"; fi
rm -f a
title "standard output closed, streams into files"
run closing 1 quarnel-extract c 1:b 0:a
holds a want_000
holds b want_001
title "standard output closed, a damaged container: the report on standard error"
run closing 1 quarnel-extract bad 1:b 0:a
holds a wantbad_000
holds b wantbad_001
rm -f a b
title "standard input closed, the container -"
run closing 0 quarnel-extract - 0:a
[ ! -e a ] || echo "a was made"
