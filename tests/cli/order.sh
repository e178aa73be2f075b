# SPDX-License-Identifier: MIT
# With standard output and standard error in one file, every listing line
# printed before a report stands before it, and nothing follows the report.
title "a container cut inside a slice, its output and report in one file"
mkcontainer -e want c 3 5,0,7 1,2,3
truncate -s 170 c
run together log Quarnel c
cat log | tr -d '\r'
streams c want
