# SPDX-License-Identifier: MIT
# quarnel-check on containers larger than 4 GiB, sparse inputs whose slices
# are holes (those of slow/large.sh): it seeks past 2 and 4 GiB, where the
# build has a 64-bit seek, and reads through where it has none, and its
# positions and counts stay exact either way.
big=1342177280
title "two streams of 2.5 GiB"
mkcontainer -Z c 2 $big,$big $big,$big 5,7
run quarnel-check c
title "the last byte of it cut"
truncate -s -1 c
run quarnel-check c
title "the size diagnostic names a position past 4 GiB, as Quarnel's does"
mkcontainer -Z c 2 $big,$big $big,$big 5,7 -z 2=99
run quarnel-check c
title "a stream that carries 2^32 bytes more than its total"
mkcontainer -Z c 1 0xffffffff 6 -t 0=5
run quarnel-check c
