# SPDX-License-Identifier: MIT
# The largest container allowed: 999 streams, files _000 to _998.
title "999 streams"
mkcontainer -e want c 999 1:999 0:500,2:499
run Quarnel c
streams c want
