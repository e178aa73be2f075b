# SPDX-License-Identifier: MIT
# A container larger than 4 GiB: two streams of 2.5 GiB each, in a sparse
# input whose slices are holes. Positions past 4 GiB must stay exact.
big=1342177280
title "two streams of 2.5 GiB"
mkcontainer -Z -e want c 2 $big,$big $big,$big 5,7
run Quarnel c
streams c want
rm c_*

title "the size diagnostic names a position past 4 GiB"
mkcontainer -Z c 2 $big,$big $big,$big 5,7 -z 2=99
# The stream files are thrown away: only the position matters here.
ln -s /dev/null c_000
ln -s /dev/null c_001
run Quarnel c
rm c c_000 c_001

# Bytes are counted in 64 bits: a stream that receives 2^32 bytes more than
# its total of 5 is refused.
title "a stream that receives 2^32 bytes more than its total"
mkcontainer -Z c 1 0xffffffff 6 -t 0=5
ln -s /dev/null c_000
run Quarnel c
