# SPDX-License-Identifier: MIT
# needs: posix prlimit
# Stream files that cannot be created or written, and inputs that cannot seek.
mkcontainer -e want c 3 1,2,3

title "a stream file that cannot be created"
mkdir c_001
run Quarnel c
rmdir c_001
streams c want

# Root may write anywhere, so the run drops to an ordinary user first.
as_user() {
  if [ "$(id -u)" = 0 ]; then setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; else "$@"; fi
}
title "stream files in a directory that refuses new files"
# A copy of the tool in the scratch folder stays reachable for that user
# wherever the build lies.
copy_quarnel
mkdir closed
cp c closed/
chmod 555 closed
chmod 755 .
run as_user ./Quarnel closed/c
echo "closed holds: $(ls closed)"

# The stream files go beside the path as typed, so a symbolic link from a
# folder the user may write splits the same container there, and the
# closed folder stays as it was. The link is relative: that user may not
# enter the folders above this one.
title "the same container through a symbolic link from a writable folder"
mkdir split
chmod 777 split
ln -s ../closed/c split/c
run as_user ./Quarnel split/c
streams split/c want
echo "closed holds: $(ls closed)"
cmp -s closed/c c && echo "closed/c unchanged" || echo "closed/c changed"
chmod 755 closed

title "a stream file on a full device"
ln -s /dev/full c_001
run Quarnel c
rm c_001
streams c want

# The final check takes the streams one by one, each checked and then
# closed: stream 0's failed close comes before stream 1's wrong length.
title "a failed close is reported before a later stream's wrong length"
mkcontainer two 2 1,2 -t 1=5
ln -s /dev/full two_000
run Quarnel two
rm two_000

title "a stream file refusing a write during the copy"
mkcontainer -e wantbig big 2 1,3000000
ln -s /dev/full big_001
run Quarnel big
rm big_001
streams big wantbig

# Where a full device is reported, right at a stream file's buffer size.
# The buffers share 32 MiB out among the streams, each a multiple of 4 KiB
# from 16 KiB to 256 KiB (Quarnel.cpp, output_buffer_size): 2 streams get
# 256 KiB each, 262144 bytes; 999 streams get 32 MiB / 999 = 33587 bytes,
# rounded down to 32 KiB, 32768. A stream one piece of the copy (2048
# bytes, util.cpp, dump_here) short of its buffer stays in the buffer up to
# the close, whatever few bytes the C library keeps of it for itself (musl:
# 8), so the close must report the full device; a stream one byte longer
# than its buffer is written during the copy, which must report it. Each
# row is the stream count and the last stream's total, the other streams
# having 1 byte each; the last stream goes to the full device. Its bytes
# hold a newline in about every 256 (counted in the title), so that a file
# flushed at every newline would fail during the copy.
edges=(
  "2 260096"  # 262144 - 2048: at the close
  "2 262145"  # 262144 + 1: by the copy
  "999 30720" # 32768 - 2048: at the close
  "999 32769" # 32768 + 1: by the copy
)
for row in "${edges[@]}"; do
  read -r n total <<<"$row"
  last=$(printf '%03d' $((n - 1)))
  mkcontainer -e wantedge edge "$n" "1:$((n - 1)),$total"
  newlines=$(tr -cd '\n' <"wantedge_$last" | wc -c | tr -d ' ')
  title "the last of $n streams on a full device: $total bytes, $newlines of them newlines"
  ln -s /dev/full "edge_$last"
  run with_stdout listing Quarnel edge
  rm "edge_$last"
  echo "listing: $(wc -l <listing) lines, the last: $(tail -n 1 listing)"
  rm -f edge edge_* wantedge_* listing
done

# Where a device fills part-way through a piece of the copy, not at a
# buffer's edge: under a limit on the size of the files the run writes
# (prlimit --fsize, with SIGXFSZ ignored, so that a write past it fails
# with EFBIG), the write that reaches the limit takes the bytes up to it
# and the next one is refused. The last stream's first slice is 1001 bytes,
# so that its later pieces straddle its buffer's edges: the C library takes
# the first part of such a piece into the buffer before writing the buffer
# (musl writes the buffer and the piece together), and where that write is
# cut short, fwrite returns a count short of the piece yet not 0. The C
# library writes at most B + 2048 bytes at a time and at least B - 2048 but
# for the last (see writes.sh), so each limit lies where the first or the
# second write must reach it, made during the copy: the copy must report
# it, and the stream file must hold the bytes before the limit and no more.
# The stream ends less than a buffer after that write, so that a run that
# went on, counting the short piece as written, would next be refused only
# at the close. Each row is the stream count, the last stream's second
# slice, in the second chunk, and the limit; the other streams have 1 byte
# each, in the first chunk.
cuts=(
  "2 300000 100001"  # B = 262144: the first slice, 48 pieces and 696 bytes, in the first write
  "2 600000 284001"  # the first slice, 138 pieces and 376 bytes, in the second write
  "999 50000 20001"  # B = 32768: the first slice, 9 pieces and 568 bytes, in the first write
  "999 80000 40001"  # the first slice, 19 pieces and 88 bytes, in the second write
)
# file_size_limited BYTES CMD...: runs the command unable to make a file
# longer than BYTES. Its standard output goes on through a pipe, which the
# limit does not bound, so that a listing longer than the limit arrives
# whole; the command's exit status is kept.
file_size_limited() {
  local bytes=$1
  shift
  (
    trap '' XFSZ
    set -o pipefail
    prlimit --fsize="$bytes" "$@" | cat
  )
}
for row in "${cuts[@]}"; do
  read -r n second limit <<<"$row"
  mkcontainer -e wantcut cut "$n" "1:$((n - 1)),1001" "0:$((n - 1)),$second"
  title "the last of $n streams, 1001 and $second bytes, on a device that fills after $limit bytes"
  run with_stdout listing file_size_limited "$limit" Quarnel cut
  echo "listing: $(wc -l <listing) lines, the last: $(tail -n 1 listing)"
  streams cut wantcut
  rm -f cut cut_* wantcut_* listing
done

# feed: writes the container c into the FIFO p from the background, once a
# reader opens it; its pid is left in writer. A run that never opened p
# would leave the writer waiting in its open for ever: it is stopped after
# a minute, with status 124. Where the run reads all of p, the writer must
# end with status 0; where it reads less, its writes may fail.
feed() {
  timeout 60 sh -c 'exec cat c >p' &
  writer=$!
}
title "input from a FIFO"
mkfifo p
feed
run Quarnel p
wait "$writer"
streams p want

title "a FIFO cannot seek to an offset"
feed 2>/dev/null
run Quarnel p 0
wait "$writer" || true

title "standard output refusing a short listing"
run with_stdout /dev/full Quarnel c
title "standard output refusing a listing of 999 lines"
mkcontainer many 999 1:999
run with_stdout /dev/full Quarnel many
