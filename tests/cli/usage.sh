# SPDX-License-Identifier: MIT
# The banner comes first, then the usage report, whatever the arguments.
title "no arguments"
run Quarnel
title "three arguments"
run Quarnel a b c
title "an empty argument counts"
run Quarnel c 0 ''
