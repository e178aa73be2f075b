# SPDX-License-Identifier: MIT
# quarnel-extract on a container larger than 4 GiB, a sparse input whose
# slices are holes (as checklarge.sh): only the small stream 2 is asked
# for, so the run passes over 5 GiB of slices by position and writes a few
# bytes, yet every check is made, with positions past 4 GiB exact.
big=1342177280
# holds FILE WANT: whether the output holds the stream's bytes exactly.
holds() {
  if cmp -s "$1" "$2"; then
    echo "$1: the stream's $(size "$2") bytes"
  else
    echo "$1: $(size "$1") bytes, NOT the stream's $(size "$2")"
  fi
}
mkcontainer -Z -e want c 3 $big,$big,3 $big,$big,4 5,7,2100
rm want_000 want_001
title "stream 2 of three, after two of 2.5 GiB"
run quarnel-extract c 2:s
holds s want_002
title "the last byte cut: stream 2 as Quarnel's copy leaves it"
truncate -s -1 c
run quarnel-extract c 2:s
echo "s: $(size s) bytes"
title "the size diagnostic names a position past 4 GiB"
mkcontainer -Z c 3 $big,$big,3 $big,$big,4 5,7,2100 -z 2=99
run quarnel-extract c 2:s
echo "s: $(size s) bytes"
title "stream 0 carries 2^32 bytes more than its total"
mkcontainer -Z c 2 0xffffffff,1 6,1 -t 0=5
run quarnel-extract c 1:s
echo "s: $(size s) bytes"
rm -f c s want_*
