# SPDX-License-Identifier: MIT
# needs: posix guard
# Started without some of descriptors 0, 1 and 2, the tool opens the null
# device on each one closed: otherwise the input and the stream files would
# take them, and the listing or a report would land in a stream file. Every
# mix of them closed, each with a container that splits and one that fails
# after its listing, while its first stream file is still open (stream 0
# falls a byte short of its total): the listing shows where standard output
# is open and goes nowhere where it is closed, the report likewise on
# standard error, and the stream files are exact.
mkcontainer -e want c 3 1,2,3
mkcontainer -e wantbad bad 2 1,2 3,4 -t 0=5
for closed in 0 1 2 0,1 1,2 0,2 0,1,2; do
  title "descriptors $closed closed: the listing where stdout is open, in no stream file"
  run closing "$closed" Quarnel c
  streams c want
  title "descriptors $closed closed: the report where stderr is open, in no stream file"
  run closing "$closed" Quarnel bad
  streams bad wantbad
  rm -f -- c_* bad_*
done
