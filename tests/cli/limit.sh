# SPDX-License-Identifier: MIT
# needs: prlimit
# 999 streams when the process may open only a few files: the listing, the
# names and the contents stay as they are without a limit. Where the limit
# stays too low, the streams past it share one descriptor and one buffer:
# each is created and closed at once, then reopened for appending around
# each slice it receives. (A hard limit of 4096 lets a build that can raise
# its soft limit give every stream a file of its own: see raise.sh.)
#
# Two shapes, each a name and its chunks: slices of a few bytes for every
# stream; and the upper half of the streams with slices of 600 and 900 bytes
# over four chunks, 1.5 MB in all, so that the input refills its 256 KiB
# buffer many times between and inside the shared streams' slices.
shapes=(
  "few bytes a stream: 1:999 0:500,2:499 3:999"
  "3000 bytes for each upper stream: 1:500,600:499 0:500,900:499 0:500,600:499 1:500,900:499"
)
for row in "${shapes[@]}"; do
  name=${row%%: *}
  shape=${row#*: }
  # shellcheck disable=SC2086
  mkcontainer -e want c 999 $shape
  title "999 streams, $name: no limit on open files, for the listing to compare with"
  run with_stdout unlimited.out Quarnel c
  for limit in 64:64 64:4096 6:6; do
    # The files a run on the same container with one chunk more has left:
    # each one byte longer than the right one, so that a stream file opened
    # without being truncated keeps a tail.
    # shellcheck disable=SC2086
    mkcontainer -e c old 999 $shape 1:999
    rm old
    title "999 streams, $name: open files limited to $limit, over longer files"
    run with_stdout limited.out prlimit --nofile=$limit Quarnel c
    if cmp -s limited.out unlimited.out; then echo "listing as without a limit"; else echo "listing differs"; fi
    streams c want
  done
  rm -f c_* want_*
done

mkcontainer -e want c 999 1:999 0:500,2:499 3:999
title "not even one stream file can be opened"
# Leak checking, in a sanitized build, needs a descriptor of its own at exit.
ASAN_OPTIONS=detect_leaks=0 run prlimit --nofile=4:4 Quarnel c
streams c want
