# SPDX-License-Identifier: MIT
# The largest container allowed: 999 streams, files _000 to _998. Where the
# C runtime may open fewer streams than that (Microsoft's allows 512, and a
# build without _setmaxstdio keeps it there), the streams past the limit
# share one descriptor and are reopened for appending around each slice they
# receive: their files must come out the same, also over longer files of an
# earlier run, and with the bytes a text mode would change (0a, 0d, 1a).
title "999 streams"
mkcontainer -e want c 999 1:999 0:500,2:499
run Quarnel c
streams c want
rm c_* want_*

# 3000 bytes for each of the upper 499 streams, 1.5 MB in all: the input
# refills its buffer between and inside their slices.
shape="1:500,600:499 0:500,900:499 0:500,600:499 1:500,900:499"
title "999 streams, the upper half with slices of 600 and 900 bytes, over longer files"
# shellcheck disable=SC2086
mkcontainer -e want c 999 $shape
# The files a run on the same container with one chunk more has left: each
# one byte longer than the right one.
# shellcheck disable=SC2086
mkcontainer -e c old 999 $shape 1:999
rm old
# The listing is the first run's but for the totals: only its end is shown.
run with_stdout listing Quarnel c
echo "listing: $(wc -l <listing) lines, ending with $(tail -n 2 listing | tr -d '\r' | paste -sd '|')"
streams c want
count() {  # count BYTE FILE...: how often the byte, in hexadecimal, occurs in the files
  local byte=$1
  shift
  cat "$@" | od -An -v -tx1 | tr -s ' ' '\n' | grep -c "^$byte\$"
}
echo "streams 500 to 998 carry 0a $(count 0a want_5?? want_[6-9]??) times," \
  "0d $(count 0d want_5?? want_[6-9]??) times, 1a $(count 1a want_5?? want_[6-9]??) times"
