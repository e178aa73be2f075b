# SPDX-License-Identifier: MIT
# needs: binary
# quarnel-extract and Quarnel agree on every container of
# lib/extractagree.sh, where quarnel-extract reads the container through a
# pipe on its standard input (CONTAINER -) and writes a stream to standard
# output, as a bare INDEX and as INDEX:-: the same exit status, the same
# report after the site, and standard output and every file the bytes of
# Quarnel's file of the stream. Where the container starts at an offset,
# which a pipe cannot seek to, it is read from the file alone. The streams'
# bytes hold 0A, 0D and 1A, which a standard stream in text mode would
# change.
# shellcheck source=lib/extractagree.sh
source "$SOURCE_DIR/tests/cli/lib/extractagree.sh"

mkcontainer -e want c 2 3000,5 70000,1
for b in 0a 0d 1a; do
  od -An -v -tx1 want_000 | grep -q " $b" && echo "stream 0 holds byte $b" || echo "stream 0 holds no byte $b: the rows prove nothing for it"
done
# same FILE WANT: whether the output holds the stream's bytes exactly.
same() {
  cmp -s "$1" "$2" && echo "$1: the stream's $(size "$2") bytes" || echo "$1: $(size "$1") bytes, NOT the stream's"
}
title "bytes 0A, 0D and 1A unchanged: to standard output, from the file"
run with_stdout out quarnel-extract c 0
same out want_000
title "bytes 0A, 0D and 1A unchanged: through standard input, to standard output and a file"
cat c >c.pipe.in
run with_stdout out sh -c 'cat c.pipe.in | quarnel-extract - 0:- 1:one'
same out want_000
same one want_001
rm -f c c.pipe.in out one want_*

how_asked() {
  local offset=$1 one
  shuffle "$streams_made"
  one=${shuffled[0]}
  if [ "$offset" = - ]; then
    extract_once pipe - "-$one" "${shuffled[@]:1}"
    extract_once pipe - "=$one"
  fi
  extract_once file "$offset" "=$one"
}
all_rows
