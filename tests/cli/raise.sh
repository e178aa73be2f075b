# SPDX-License-Identifier: MIT
# needs: prlimit posix raise
# Where the hard limit on open files allows, the tool raises its soft limit
# to a file per stream, the input, the standard three and a few to spare,
# and opens each stream file exactly once. The last stream file is a FIFO
# with a reader that takes what comes until the writer closes it: opened
# once, the reader gets all its bytes. A stream sharing the descriptor would
# be created and closed first, so the reader would see the end of file at
# once, and the reopening for its first slice would wait for a reader for
# ever: each run is stopped after five minutes, and shows exit status 124.
# No run that goes as it should comes near that, under an emulator or on a
# disk so busy that creating the 999 files takes minutes. The reader is
# stopped after six, past the run's five, should the run never open the
# file.
mkcontainer -e want c 999 1:500,600:499 0:500,900:499
title "999 streams, no limit on open files, for the listing to compare with"
run with_stdout unlimited.out Quarnel c
rm c_*
# Each row: the limit, and what it leaves the run. The hard limit of 1003 is
# below what the tool asks for, but just enough for the files it opens.
rows=(
  "64:4096|room to spare"
  "64:1003|no descriptor to spare"
)
for row in "${rows[@]}"; do
  limit=${row%%|*}
  title "999 streams, open files limited to $limit, ${row#*|}; c_998 a FIFO"
  mkfifo c_998
  timeout 360 cat c_998 >got &
  reader=$!
  run with_stdout limited.out timeout 300 prlimit --nofile="$limit" Quarnel c
  status=0
  wait "$reader" || status=$?
  echo "the reader of c_998 ended with status $status"
  rm c_998
  mv got c_998
  if cmp -s limited.out unlimited.out; then echo "listing as without a limit"; else echo "listing differs"; fi
  streams c want
  rm c_*
done
