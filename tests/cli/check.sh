# SPDX-License-Identifier: MIT
# quarnel-check lists a whole container's streams, as text and as JSON,
# and stops at its first fault with Quarnel's report; it writes no file.
# The same containers' reports from Quarnel itself are compared in agree.sh.
mkcontainer c 2 3,4 5,0
title "a whole container"
run quarnel-check c
title "as JSON"
run quarnel-check --json c
title "options may follow the operands"
run quarnel-check c --json
mkcontainer none 0 - -
title "no streams"
run quarnel-check none
title "no streams, as JSON"
run quarnel-check --json none
title "999 streams"
mkcontainer many 999 1:999 0:500,2:499
run with_stdout listing quarnel-check many
echo "listing: $(wc -l <listing) lines: $(sed -n '1p;999,$p' listing | tr -d '\r' | paste -sd '|')"
title "999 streams, as JSON"
run with_stdout listing quarnel-check --json many
echo "JSON: $(wc -l <listing) lines: $(sed -n '1,2p;$p' listing | tr -d '\r' | paste -sd '|')"
rm listing
echo "files here after the whole runs: $(ls | paste -sd ' ')"
# Each object above is one the shipped schema takes.
for input in c none many; do quarnel-check --json "$input" >"$input.json"; done
schema_valid c.json none.json many.json
rm c.json none.json many.json

# The offset is read as Quarnel reads it; the length counts from it, and
# bytes after the chunk chain are not the container's.
{ head -c 64 /dev/zero; cat c; printf 'after the chain'; } >outer
for offset in 64 0x40 0100; do
  title "offset $offset"
  run quarnel-check outer "$offset"
done
for offset in 12ab 2147483648 -1 1000; do
  title "offset '$offset' is refused"
  run quarnel-check outer "$offset"
done

# Every fault Quarnel reports, with its report. A cut inside a slice is
# found whether the slice is sought past or read.
mkcontainer long 2 3000,1 2,2
full=$(size c)
while IFS='|' read -r what args; do
  title "$what"
  eval "mkcontainer f $args"
  run quarnel-check f
done <<'TABLE'
a type other than 3|2 3,4 -y 0=2
a chunk size that does not add up|2 3,4 5,0 -z 1=99
a stream count other than the table's|2 3,4 -c 3
more than 999 streams|1000 1:1000
a padding word that is not zero|2 3,4 -p 14=1
a zero inside the table|2 3,4 -t 0=0
a stream longer than its chunks carry|2 3,4 -t 0=9
a stream shorter than its chunks carry|2 3,4 -t 1=1
no chunks for announced streams|2 -t '*=5'
TABLE
for cut in 10 70 140 150 162 171 $((full - 1)); do
  title "cut to $cut of $full bytes"
  head -c "$cut" c >f
  run quarnel-check f
done
title "cut inside a long slice"
head -c 2000 long >f
run quarnel-check f
title "only the long container's last byte cut"
head -c "$(($(size long) - 1))" long >f
run quarnel-check f
title "a missing container"
run quarnel-check missing

# Usage.
title "help"
run with_stdout help quarnel-check --help
head -n 1 help
title "version"
run quarnel-check --version
title "no arguments"
run quarnel-check
title "three operands"
run quarnel-check c 0 x
title "an unknown option"
run quarnel-check --list c
title "after --, an operand"
run quarnel-check -- --json
