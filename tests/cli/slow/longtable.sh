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
# The case holds the FIFO open for reading, from the writer's open to the
# run's end, without reading from it: the writer's open returns whether or
# not the run opens the FIFO, and the writer cannot finish before the run
# opens it, since 16 GiB fill the pipe many times over. Once the case lets
# go, a writer that still writes, where the tool stopped reading early or
# never began, fails (or is ended by SIGPIPE). The tool itself is not given
# that descriptor.
exec 3<c
run Quarnel c 3<&-
exec 3<&-
status=0
wait "$writer" || status=$?
echo "longtable ended with status $status"
streams c want
