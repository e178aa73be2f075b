# SPDX-License-Identifier: MIT
# The container may start inside a larger file; the offset is decimal,
# hexadecimal after 0x or octal after a leading 0.
mkcontainer -e want inner 2 3,4
{ head -c 64 /dev/zero; cat inner; } >c
for offset in 64 0x40 0100; do
  title "offset $offset"
  run Quarnel c "$offset"
  streams c want
done

# An empty offset is 0, whether or not the C library's strtol sets an error
# number where no digit converts.
title "an empty offset is 0"
run Quarnel inner ''
streams inner want

title "positions in the size diagnostic are absolute file positions"
mkcontainer inner 1 10 -z 0=99
{ head -c 64 /dev/zero; cat inner; } >c
run Quarnel c 0x40

for offset in 12ab 0x1g 09 '64 ' x + - ' ' 0x 2147483648 0xffffffff -1 1000; do
  title "offset '$offset' is refused"
  run Quarnel c "$offset"
done

title "the input is opened before the offset is read"
run Quarnel missing 12ab
