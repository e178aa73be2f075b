# SPDX-License-Identifier: MIT
# needs: prlimit posix
# 999 streams when the process may open only a few files: the listing, the
# names and the contents stay as they are without a limit. Where the limit
# stays too low, the streams past it share one descriptor and one buffer:
# each is created and closed at once, then reopened for appending around
# each slice it receives. (A hard limit of 4096 lets a build that can raise
# its soft limit give every stream a file of its own: see raise.sh.)
#
# The fewest open files a run can have are found, not assumed: the
# descriptors the process holds before its first stream file (the standard
# three and the input, and whatever the loader, a sanitizer's runtime or an
# emulator keeps open) and one for that file, the smallest limit, soft and
# hard alike, at which a one-stream run splits its container; one fewer
# leaves it no stream file at all. There stream 0's file takes the last
# descriptor, and stream 1's open is the first to fail: stream 0 gives its
# file up, and every stream shares it.
mkcontainer -e wantone one 1 5
fewest=1
until prlimit --nofile="$fewest:$fewest" Quarnel one >/dev/null 2>&1; do
  fewest=$((fewest + 1))
  if [ "$fewest" -gt 64 ]; then
    echo "no limit up to 64 open files lets a one-stream run split its container" >&2
    exit 1
  fi
done
# at_fewest CMD...: runs the command with that limit, which it cannot raise.
at_fewest() {
  prlimit --nofile="$fewest:$fewest" "$@"
}
# below_fewest CMD...: the same with one open file fewer.
below_fewest() {
  prlimit --nofile="$((fewest - 1)):$((fewest - 1))" "$@"
}
title "one stream, open files limited to the fewest a run can have"
run at_fewest Quarnel one
streams one wantone
title "one stream, one open file fewer: its stream file cannot be opened"
# Leak checking, in a sanitized build, needs a descriptor of its own at exit.
ASAN_OPTIONS=detect_leaks=0 run below_fewest Quarnel one
rm -f one*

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
  for limit in 64:64 64:4096 6:6 fewest; do
    # The files a run on the same container with one chunk more has left:
    # each one byte longer than the right one, so that a stream file opened
    # without being truncated keeps a tail.
    # shellcheck disable=SC2086
    mkcontainer -e c old 999 $shape 1:999
    rm old
    if [ "$limit" = fewest ]; then
      title "999 streams, $name: open files limited to the fewest a run can have, over longer files"
      run with_stdout limited.out at_fewest Quarnel c
    else
      title "999 streams, $name: open files limited to $limit, over longer files"
      run with_stdout limited.out prlimit --nofile=$limit Quarnel c
    fi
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
rm -f c c_* want_*

# Where stream 0 gives its file up: the input and stream 0's file are FIFOs,
# and the input is fed in two parts, all before the first chunk and then,
# once the reader of stream 0's file has seen it closed, the chunks. At the
# fewest open files that reader gets nothing and ends before any chunk is
# read; the FIFO is then removed, and the reopening for stream 0's one slice
# creates a plain file. Had stream 0 kept its file, its reader would wait
# for the end of file: it is stopped after a minute (as it is where the run
# never opens the file), which it reports, and the chunks go in then, so
# that the run writes stream 0's slice to a FIFO without a reader. The run
# itself is stopped only after two minutes, should it hang for another
# reason, past the reader's minute and any run that goes as it should.
mkcontainer -e want c 3 5,6,7
# The header, the first chunk size, the 3 totals and their terminator, and
# the 15 zero words.
before_chunks=$((64 + 4 + 4 * (3 + 1) + 4 * 15))
title "3 streams, open files limited to the fewest a run can have; the input and p_000 FIFOs"
mkfifo p p_000
# The feeder holds the input open for reading too, so that its writes never
# wait for a reader, not even where the run has gone before it read them.
exec 3<>p
{
  head -c "$before_chunks" c
  status=0
  timeout 60 cat p_000 >got || status=$?
  echo "the reader of p_000 got $(size got) bytes and ended with status $status; then came the chunks" >reader.out
  rm p_000
  tail -c +"$((before_chunks + 1))" c
} >&3 &
feeder=$!
exec 3>&-
run at_fewest timeout 120 Quarnel p
wait "$feeder" || true
cat reader.out
streams p want
rm -f p p_* got reader.out

# A stream that shares, one past the one that gave its file up, on a full
# device: its slice fits the shared buffer, so the write is refused when its
# file is closed after the slice, and the run stops there, before stream 2's
# slice.
title "3 streams, open files limited to the fewest a run can have; c_001 on a full device"
ln -s /dev/full c_001
run at_fewest Quarnel c
rm c_001
streams c want
