# SPDX-License-Identifier: MIT
# Each check of the container, met on purpose. Columns: name, bytes of the
# generated container to keep ("all" for the whole), generator arguments.
# One stream of 10 bytes in one chunk lays out as: header 0-63, first chunk
# size 64, table 68, terminator 72, zero words 76-135, chunk type 136, next
# size 140, slice size 144, slice 148-157.
# The rows about the limit on streams take their counts from the tool's
# limit, so that they stay above it; the row that meets the limit confirms
# that the tool's report names this limit.
limit=999
over=$((limit + 1))
while read -r name keep args; do
  title "$name"
  # shellcheck disable=SC2086
  mkcontainer -e want c $args
  [ "$keep" = all ] || truncate -s "$keep" c
  run Quarnel c
  if [ "$name" = "limit-of-$limit" ] &&
     ! last_report | grep -q ": arbitrary limit of max $limit streams\$"; then
    echo "the limit report names another limit than $limit streams" >&2
  fi
  streams c want
  clean
done <<TABLE
empty-input                        0     1 10
short-header                       63    1 10
no-first-chunk-size                66    1 10
table-cut                          70    1 10
terminator-cut                     74    1 10
zero-words-cut                     134   1 10
padding-not-zero                   all   1 10 -p 14=1
padding-word-read-then-cut         80    1 10 -p 0=7
padding-before-count               all   1 10 -p 0=7 -c 5
padding-before-limit               all   $over 1:$over -p 0=7
count-before-limit                 all   $over 1:$over -c $((over + 1))
count-above-limit-but-table-short  all   5 1:5 -c $over
table-longer-than-count            all   2 1,1 -c 1
table-shorter-than-count           all   2 1,1 -c 3
zero-entry-ends-table              all   2 1,1 -t 0=0
limit-of-$limit                    all   $over 1:$over
total-of-2^31-listed-unsigned      all   2 1,2 -t 0=0x80000000
total-of-2^32-1-listed-unsigned    all   2 1,2 -t 1=0xffffffff
chunk-type-not-3                   all   1 10 -y 0=2
chunk-type-not-3-cut-in-next-size  142   1 10 -y 0=2
chunk-size-too-big                 all   1 10 -z 0=23
second-chunk-size-wrong            all   2 1,2 3,4 -z 1=0x20
chunk-cut-in-type                  138   1 10
chunk-cut-in-next-size             142   1 10
chunk-cut-in-slice-sizes           146   1 10
chunk-cut-in-slice                 150   1 10
chunk-cut-after-one-buffer         3000  1 5000
next-chunk-missing                 all   1 10 -z 1=22
no-chunks-but-streams              all   2 -t *=5
stream-longer-than-total           all   2 1,2 3,4 -t 1=5
stream-shorter-than-total          all   2 1,2 3,4 -t 0=5
TABLE

# The input position after long slices: a slice longer than the copy's
# step of 64 KiB goes in pieces, and the position, kept by hand, must come
# out exact after them. The second chunk, of 1-byte slices, announces a size
# one more than its own, so that the size diagnostic shows the position
# right after its header, which the row computes from the layout: the
# header, the first chunk size, the table of N totals with its terminator
# and 15 zero words, the two chunk headers (type, next size, N slice sizes)
# and the first chunk's slices. Each row is the first chunk's slices, one
# stream each.
while read -r slices; do
  n=$(($(tr -cd , <<<"$slices" | wc -c) + 1))
  wrong=$((8 + 4 * n + n + 1))
  title "the position after slices of $slices bytes"
  mkcontainer -e want c "$n" "$slices" "1:$n" -z "1=$wrong"
  run Quarnel c
  at=$((64 + 4 + 4 * (n + 1) + 4 * 15 + 2 * (8 + 4 * n) + ${slices//,/+}))
  diagnostic=$(printf 'offset = %x size (from previous) = %x' "$at" "$wrong")
  if [ "$(last_report | head -n 1)" = "$diagnostic" ]; then
    echo "the diagnostic as the layout gives it"
  else
    echo "the layout gives: $diagnostic"
  fi
  streams c want
  clean
done <<TABLE
65537
131072
3000001
65537,131072,3000001
TABLE

# Tables far longer than any valid one are read to their end, keeping only
# what a valid container can hold.
title "a table of 100000 entries matching its count"
mkcontainer c 100000 1:100000
run Quarnel c
title "a table of 100000 entries with a count of 3"
mkcontainer c 100000 1:100000 -c 3
run Quarnel c
title "a table of 100000 entries cut short"
truncate -s 300000 c
run Quarnel c
