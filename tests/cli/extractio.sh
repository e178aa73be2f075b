# SPDX-License-Identifier: MIT
# needs: posix
# quarnel-extract's inputs and outputs on POSIX: a FIFO and a pipe in,
# standard output to a pipe, the offset, outputs that cannot be written (a
# full device, a pipe whose reader has gone) reported with the output's
# name, exit status 1. Links are extractlinks.sh's.
mkcontainer -e want c 3 5,0,7 1,3000,0 0,2,70000
{ head -c 64 /dev/zero; cat c; } >at64
mkfifo p

# holds FILE WANT: whether the output holds the stream's bytes exactly.
holds() {
  if cmp -s "$1" "$2"; then
    echo "$1: the stream's $(size "$2") bytes"
  else
    echo "$1: $(size "$1") bytes, NOT the stream's $(size "$2")"
  fi
}

# feed FILE: writes the file into the FIFO in the background; a run that
# stops early leaves the rest unread.
feed() {
  cat "$1" >p 2>/dev/null &
}
title "a FIFO in, two streams to files and one to standard output"
feed c
run with_stdout out quarnel-extract p 2:a 0:b 1
wait
holds a want_002
holds b want_000
holds out want_001
title "a FIFO in, cut inside stream 2's long slice: what Quarnel's files hold"
head -c 5000 c >cut
cp cut q && Quarnel q >/dev/null 2>&1 || true
feed cut
run quarnel-extract p 2:a 1:b
wait || true
holds a q_002
holds b q_001
rm -f q q_* a b out
title "standard input a pipe, as cat film.qrn | quarnel-extract - 2 >audio"
run with_stdout audio sh -c 'cat c | quarnel-extract - 2'
holds audio want_002
title "standard output a pipe"
run sh -c 'quarnel-extract c 1 | cat >piped'
holds piped want_001
rm -f audio piped

for offset in 64 0x40 0100; do
  title "--offset $offset"
  run quarnel-extract --offset "$offset" at64 1:a 2:b
  holds a want_001
  holds b want_002
done
rm -f a
# Each refused as Quarnel refuses it, once the input is open.
for offset in -1 12ab 0x1g 09 2147483648 ' ' 1000; do
  title "--offset '$offset', and Quarnel's report of it"
  run quarnel-extract --offset "$offset" at64 0:a
  [ ! -e a ] || echo "a was made"
  cp at64 q && (Quarnel q "$offset" >/dev/null 2>q.err || true)
  echo "Quarnel: $(unlined q.err | sed -E 's/^[^:]+:LINE:[^:]+://' | paste -sd '|' -)"
  rm -f q q_* q.err
done
title "--offset on a pipe, which cannot seek, as Quarnel on /dev/stdin"
run sh -c 'cat at64 | quarnel-extract --offset 64 - 0:a'
(cat at64 | Quarnel /dev/stdin 64 >/dev/null 2>q.err) || true
echo "Quarnel: $(unlined q.err | sed -E 's/^[^:]+:LINE:[^:]+://')"
rm -f q.err a

title "a full device as an output file"
run quarnel-extract c 2:/dev/full 0:a
holds a want_000
title "a full device as standard output"
run with_stdout /dev/full quarnel-extract c 2 0:a
holds a want_000
rm -f a

# no_reader CMD...: runs the command with its standard output a pipe that
# no one reads: the FIFO is opened for reading and writing, then for
# writing alone, and the first, the only reader, is closed.
no_reader() {
  rm -f fifo
  mkfifo fifo
  (
    exec 5<>fifo 6>fifo 5<&-
    exec "$@" >&6
  )
}
# ignoring_pipe CMD...: runs the command with SIGPIPE ignored.
ignoring_pipe() {
  (trap '' PIPE && "$@")
}
title "standard output a pipe without a reader, SIGPIPE ignored: an EPIPE report"
run ignoring_pipe no_reader quarnel-extract c 2 0:a
holds a want_000
title "standard output a pipe without a reader: ended by SIGPIPE, or an EPIPE report"
status=0
no_reader quarnel-extract c 2 0:a 2>err || status=$?
if { [ "$status" = $((128 + $(kill -l PIPE))) ] && [ ! -s err ]; } ||
   { [ "$status" = 1 ] && [ "$(wc -l <err)" = 1 ] && grep -q ':fwrite standard output: ' err; }; then
  echo "ended by SIGPIPE, or exit 1 with its report"
else
  echo "WRONG: exit $status:"
  cat err
fi
