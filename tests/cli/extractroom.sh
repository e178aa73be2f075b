# SPDX-License-Identifier: MIT
# needs: posix
# quarnel-extract gives each file named for a stream the room of the
# stream's total before its first write. Wherever the run ends, the file
# holds what Quarnel's stream file holds there, and takes no more room on
# the disk than its own bytes, rounded up to the file system's block: a
# whole run, a chunk of a wrong type or announced one byte too long, an
# input that ends inside a slice, and a table that gives the stream more
# bytes than its slices carry. Each row asks for both streams of two, of
# 4 MiB each, into files of their own.
mkcontainer c 2 65536:2 -r 64 -e want
mkcontainer bad 2 65536:2 -r 64 -y 40=4
mkcontainer badsize 2 65536:2 -r 64 -z 40=131089
mkcontainer long 2 65536:2 -r 64 -t 1=8388608
head -c 6291500 c >cut

# room FILE: the bytes that FILE takes on the disk past its own, rounded
# up to the file system's block; 0 where it takes no more.
room() {
  local blocks block unit bytes
  read -r blocks unit bytes < <(stat -c '%b %B %s' "$1")
  block=$(stat -f -c %S "$1")
  local past=$((blocks * unit - (bytes + block - 1) / block * block))
  echo $((past > 0 ? past : 0))
}

rows=(
  "a whole container|c"
  "a chunk of a wrong type, 40 of 64|bad"
  "a chunk whose size does not add up, 40 of 64|badsize"
  "an input that ends inside a slice|cut"
  "a table that gives stream 1 twice its slices' bytes|long"
)
for row in "${rows[@]}"; do
  IFS='|' read -r what input <<<"$row"
  title "$what"
  run quarnel-extract "$input" 0:out_000 1:out_001
  for f in out_000 out_001; do
    echo "$f: $(size "$f") bytes, room past them: $(room "$f") bytes"
  done
  streams out want
  rm -f out_000 out_001
done
