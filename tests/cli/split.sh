# SPDX-License-Identifier: MIT
# Three streams over three chunks, with empty slices and a slice longer than
# the copy buffer; the header's other bytes are text that must be ignored.
title "three streams over three chunks"
mkcontainer -e want c 3 5000,0,7 1,300,0 0,2,4097
run Quarnel c
streams c want
