# The largest container allowed: 999 streams, files _000 to _998.
mkcontainer -e want c 999 1x999 0x500,2x499
run Quarnel c
streams c want
