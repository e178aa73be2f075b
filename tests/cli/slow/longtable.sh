# SPDX-License-Identifier: MIT
# needs: posix
# A stream size table of 2^32 + 5 entries under a stream count of 5. The
# entries are counted in 64 bits, so the count check refuses the table;
# counted in 32 bits, they would wrap to 5, and the run would go on with
# five streams. The 16 GiB container is streamed through a FIFO by
# longtable, never stored.
entries=$(((1 << 32) + 5))
mkfifo c
title "a table of 2^32 + 5 entries under a stream count of 5"
longtable 5 "$entries" >c &
writer=$!
run Quarnel c
# Where the tool stopped reading early, the writer's next write fails (or
# raises SIGPIPE) and it ends. Where the tool never opened the FIFO, the
# writer still waits in its open: opening the FIFO here lets that open
# return, and its first write fails then.
: <>c
status=0
wait "$writer" || status=$?
echo "longtable ended with status $status"
streams c want
