# SPDX-License-Identifier: MIT
# Containers that split whole: name, then the generator's arguments.
while read -r name args; do
  title "$name"
  # shellcheck disable=SC2086
  mkcontainer -e want c $args
  run Quarnel c
  streams c want
  clean
done <<'TABLE'
one-stream-one-chunk      1 10
zero-streams              0 - -
zero-streams-no-chunks    0
all-slices-empty          2 0,0 3,4 0,0
exact-copy-buffer         1 2048
two-buffers-and-one       1 4097
TABLE

title "trailing bytes after the last chunk are ignored"
mkcontainer -e want c 2 1,2
printf 'trailing junk' >>c
run Quarnel c
streams c want
