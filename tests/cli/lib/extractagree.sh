# SPDX-License-Identifier: MIT
# What extractagree.sh and extractstdio.sh share: the containers on which
# quarnel-extract is held to Quarnel, and the comparison of one run of each.
# Sourced by a case, after common.sh; the case sets how_asked, the function
# that runs quarnel-extract on a container in its ways (see agree_row).

# unsited FILE: the report with line ends as newlines and every site
# "file:line:function:" taken off, its lines joined by "|".
unsited() {
  tr -d '\r' <"$1" | sed -E 's/^[A-Za-z0-9_./-]+\.cpp:[0-9]+:[A-Za-z_][A-Za-z0-9_]*://' | paste -sd '|' -
}

# newline_at INPUT: as in corpus.sh, the position of the newline that ends
# an offset input's first line, within 33 bytes; nothing where none does.
newline_at() {
  head -c 33 "$1" | od -An -v -tx1 | tr -s ' \n' '\n' | grep -v '^$' | grep -n -m 1 '^0a$' |
    cut -d : -f 1
}

# extract_once HOW OFFSET WORD...: one run of quarnel-extract on q/in, from
# the file (HOW "file") or through a pipe on standard input (HOW "pipe"),
# with the offset where OFFSET is not "-", its outputs in x/ and standard
# output in x.out; then held to Quarnel's run in q/: the same exit status,
# the same report after the site, and each output the bytes of Quarnel's
# file of its stream, or no file where Quarnel made none. Each WORD is
# INDEX (x/o_INDEX), or "-INDEX" for standard output as a bare INDEX, or
# "=INDEX" for it as INDEX:-. Adds what differs to the row's problems.
extract_once() {
  local how=$1 offset=$2 word index options=() args=() status=0 made to_stdout=no
  shift 2
  rm -rf x && mkdir x
  [ "$offset" = - ] || options+=("--offset=$offset")
  for word in "$@"; do
    case $word in
      -*) args+=("${word#-}") to_stdout=yes ;;
      =*) args+=("${word#=}:-") to_stdout=yes ;;
      *) args+=("$word:x/o_$word") ;;
    esac
  done
  if [ "$how" = pipe ]; then
    { cat q/in 2>/dev/null || true; } | quarnel-extract "${options[@]}" - "${args[@]}" >x.out 2>x.err || status=$?
  else
    quarnel-extract "${options[@]}" q/in "${args[@]}" >x.out 2>x.err || status=$?
  fi
  local what="$how, asked $*"
  [ "$status" = "$qstatus" ] || problems+=("$what: exit $status, Quarnel's $qstatus")
  [ "$(unsited x.err)" = "$(unsited q.err)" ] ||
    problems+=("$what: report '$(unsited x.err)', Quarnel's '$(unsited q.err)'")
  made=0
  for word in "$@"; do
    index=${word#[-=]}
    local theirs=q/in_$(printf %03d "$index") ours=x/o_$index
    [ "$word" = "$index" ] || ours=x.out
    if [ -e "$theirs" ]; then
      if [ "$ours" != x.out ] && [ ! -e "$ours" ]; then
        problems+=("$what: no output of stream $index")
      elif ! cmp -s "$ours" "$theirs"; then
        problems+=("$what: stream $index: $(size "$ours") bytes, not Quarnel's $(size "$theirs")$(
          cmp -s -n "$(size "$ours")" "$ours" "$theirs" && echo ' (its first part)')")
      fi
    elif [ "$ours" = x.out ] && [ -s x.out ]; then
      problems+=("$what: $(size x.out) bytes on standard output, where Quarnel made no file")
    fi
    [ "$ours" = x.out ] || [ ! -e "$ours" ] || made=$((made + 1))
  done
  # Nothing but the outputs asked for, and only where Quarnel made files.
  [ "$(find x -type f | wc -l | tr -d ' ')" = "$made" ] ||
    problems+=("$what: x/ holds files that are no output asked for")
  [ "$to_stdout" = yes ] || [ ! -s x.out ] ||
    problems+=("$what: standard output was written, though no stream went there")
  runs=$((runs + 1))
}

# be32_at FILE POSITION: the 32-bit big-endian word there, empty past the end.
be32_at() {
  local word
  word=$(tail -c +$(($2 + 1)) "$1" | head -c 4 | od -An -v -tx1 | tr -d ' \n')
  [ ${#word} != 8 ] || echo $((16#$word))
}

# table_of_none OFFSET: whether q/in holds, at the offset, a header that
# counts no streams, an empty table and its 15 zero words, all whole: the
# table of a container of no streams, which Quarnel reads and checks
# without a fault, whatever comes after it.
table_of_none() {
  local at=0 k
  if [ "$1" != - ]; then
    at=$( (echo $(($1))) 2>/dev/null) || return 1
    [ "$at" -ge 0 ] 2>/dev/null || return 1
  fi
  [ "$(be32_at q/in $((at + 48)))" = 0 ] || return 1
  for ((k = at + 68; k < at + 132; k += 4)); do
    [ "$(be32_at q/in "$k")" = 0 ] || return 1
  done
}

# agree_row NAME INPUT [OFFSET]: Quarnel's run on a copy of INPUT (with
# the offset, where one is given), then quarnel-extract's runs as the
# case's how_asked makes them, for the streams Quarnel wrote files of, or
# streams 0 and 1 where it made none; one line: the row, Quarnel's exit
# status and report, and whether every run agreed, or what differed.
agree_row() {
  local name=$1 input=$2 offset=-
  [ $# -lt 3 ] || offset=$3
  rm -rf q && mkdir q && cp "$input" q/in
  qstatus=0
  if [ "$offset" = - ]; then
    (cd q && Quarnel in >/dev/null 2>../q.err) || qstatus=$?
  else
    (cd q && Quarnel in "$offset" >/dev/null 2>../q.err) || qstatus=$?
  fi
  streams_made=$(find q -name 'in_*' | wc -l | tr -d ' ')
  problems=() runs=0
  if [ "$streams_made" = 0 ] && table_of_none "$offset"; then
    # No index is there to ask for: stream 0 is refused once the table is
    # read, before the fault Quarnel meets in the chain, if any.
    local status=0
    rm -rf x && mkdir x
    if [ "$offset" = - ]; then
      quarnel-extract q/in 0:x/o_0 >x.out 2>x.err || status=$?
    else
      quarnel-extract "--offset=$offset" q/in 0:x/o_0 >x.out 2>x.err || status=$?
    fi
    [ "$status" = 2 ] && [ "$(head -n 1 x.err | tr -d '\r')" = "quarnel-extract: no such stream in the container: 0:x/o_0" ] &&
      [ -z "$(ls x)" ] && [ ! -s x.out ] ||
      problems+=("a container of no streams: stream 0 not refused as not there: exit $status, '$(unsited x.err)'")
    runs=$((runs + 1))
  else
    how_asked "$offset"
  fi
  local shown="exit $qstatus"
  [ ! -s q.err ] || shown="$shown '$(unsited q.err)'"
  if [ ${#problems[@]} = 0 ]; then
    echo "$name: agree in $runs runs: $shown, $streams_made streams"
    agreed=$((agreed + 1))
  else
    echo "$name: DISAGREE: Quarnel's $shown; $(printf '%s; ' "${problems[@]}" | sed 's/; $//')"
    disagreed=$((disagreed + 1))
  fi
}
agreed=0 disagreed=0

# random_indices N: the indices 0 to N-1 in a random order, one line; where
# N is 0, streams 0 and 1, which a container that fails before its table
# never gets to. RANDOM is read only in this shell: a subshell seeds its own.
shuffled=()
shuffle() {
  local n=$1 i j t
  shuffled=()
  [ "$n" != 0 ] || { shuffled=(0 1); return; }
  for ((i = 0; i < n; i++)); do shuffled+=("$i"); done
  for ((i = n - 1; i > 0; i--)); do
    j=$((RANDOM % (i + 1)))
    t=${shuffled[i]} shuffled[i]=${shuffled[j]} shuffled[j]=$t
  done
}

# all_rows: every row of the comparison, each through agree_row.
#   the suite's containers: the fuzzing seeds and the corpus, as agree.sh
#     replays them, an offset input's first line its offset
#   cuts at many places of containers with slices of 1, 2100, 70000 and
#     1100000 bytes: in the header, the table, the padding, every chunk
#     header, and at, just inside, and at and beside the first 2048-byte
#     pieces, the 64 KiB step and the 1 MiB output buffer of every slice
#   damaged containers: chunk types and sizes, totals above and below what
#     the streams carry, counts and padding, and offsets before each
#   seeded random containers, whole, cut at a random byte, and with a byte
#     changed
all_rows() {
  local bin input at
  bin=$(dirname "$(command -v Quarnel)")
  "$SOURCE_DIR/fuzz/make-seeds.sh" "$bin" seeds containers
  "$SOURCE_DIR/fuzz/make-seeds.sh" "$bin" seeds-offset offsets
  for input in seeds/* seeds-offset/* "$SOURCE_DIR"/fuzz/corpus/* "$SOURCE_DIR"/fuzz/corpus/offset/*; do
    [ -f "$input" ] || continue
    at=
    case $input in seeds-offset/* | "$SOURCE_DIR"/fuzz/corpus/offset/*) at=$(newline_at "$input") ;; esac
    if [ -n "$at" ]; then
      tail -c +$((at + 1)) "$input" >in.offset
      agree_row "${input#"$SOURCE_DIR/"}" in.offset "$(head -c $((at - 1)) "$input" | tr '\0' '\n' | head -n 1)"
    else
      agree_row "${input#"$SOURCE_DIR/"}" "$input"
    fi
  done
  echo "the suite's containers: $agreed agree, $disagreed disagree"
  agreed=0 disagreed=0

  # Cuts. Layout of N streams: header 0-63, first chunk size 64, N totals
  # and the terminator from 68, 15 zero words, then each chunk: type, next
  # size, N slice sizes, its slices in stream order.
  local n chunk sizes s p places
  while read -r n chunks; do
    # shellcheck disable=SC2086
    mkcontainer whole "$n" $chunks
    p=$((68 + 4 * n + 4 + 60))
    places=(30 63 66 $((68 + 2 * n)) $((p - 10)))
    for chunk in $chunks; do
      IFS=, read -r -a sizes <<<"$chunk"
      places+=($((p + 2)) $((p + 6)) $((p + 8 + 2 * n)))
      p=$((p + 8 + 4 * n))
      for s in "${sizes[@]}"; do
        places+=("$p" $((p + 1)) $((p + s - 1)))
        [ "$s" -le 2048 ] || places+=($((p + 2047)) $((p + 2048)) $((p + 2049)) $((p + 3000)))
        [ "$s" -le 65536 ] || places+=($((p + 65535)) $((p + 65536)) $((p + 65537)) $((p + 67589)))
        # Past an output's buffer of 1 MiB, which fills up inside the slice
        # and is written out: cuts around where it does.
        [ "$s" -le 1048576 ] || places+=($((p + 1046529)) $((p + 1047652)) $((p + 1048576)) $((p + 1050000)))
        p=$((p + s))
      done
    done
    for at in $(printf '%s\n' "${places[@]}" | sort -nu); do
      [ "$at" -lt "$p" ] || continue
      head -c "$at" whole >cut
      agree_row "$n streams: ${chunks// /, then }, cut at $at" cut
    done
  done <<'TABLE'
3 1,2100,70000 5,0,2049
2 70000,1 0,2048
2 5,1 1100000,0
TABLE

  # Damage, each row mkcontainer's arguments; and each also 64 bytes into
  # a file, with that offset.
  local args
  while read -r args; do
    # shellcheck disable=SC2086
    mkcontainer damaged $args
    agree_row "damaged: $args" damaged
    { head -c 64 /dev/zero; cat damaged; } >damaged.64
    agree_row "damaged at offset 0x40: $args" damaged.64 0x40
  done <<'TABLE'
3 1,2100,70000 5,0,2049 -y 1=2
3 1,2100,70000 5,0,2049 -y 0=0x103
3 1,2100,70000 5,0,2049 -z 1=0x20
3 1,2100,70000 5,0,2049 -z 0=1
3 1,2100,70000 5,0,2049 -z 2=8
3 1,2100,70000 5,0,2049 -t 2=72048
3 1,2100,70000 5,0,2049 -t 2=72050
3 1,2100,70000 5,0,2049 -t 0=5
3 1,2100,70000 5,0,2049 -t 1=2099
3 1,2100,70000 5,0,2049 -c 2
3 1,2100,70000 5,0,2049 -p 7=1
2 0,0 3,4 -t 0=1
TABLE
  echo "cut and damaged containers: $agreed agree, $disagreed disagree"
  agreed=0 disagreed=0

  # Seeded random containers: up to 4 streams, up to 4 chunks, slices of up
  # to 300 bytes and now and then one of 3000 or 70000.
  local round last_chunk length byte size
  RANDOM=41
  for round in $(seq 1 12); do
    n=$((RANDOM % 5))
    local list=()
    last_chunk=$((RANDOM % 4))
    for _ in $(seq 0 "$last_chunk"); do
      if [ "$n" = 0 ]; then list+=(-); continue; fi
      local slices=
      for _ in $(seq 1 "$n"); do
        size=$((RANDOM % 300))
        case $((RANDOM % 10)) in 0) size=3000 ;; 1) size=70000 ;; esac
        slices+=${slices:+,}$size
      done
      list+=("$slices")
    done
    mkcontainer made "$n" "${list[@]}"
    length=$(size made)
    agree_row "random $round ($n streams: ${list[*]})" made
    at=$(((RANDOM * 32768 + RANDOM) % length))
    head -c "$at" made >cut
    agree_row "random $round, cut at $at" cut
    at=$(((RANDOM * 32768 + RANDOM) % length))
    byte=$((RANDOM % 256))
    { head -c "$at" made; printf "\\x$(printf %02x "$byte")"; tail -c +$((at + 2)) made; } >changed
    agree_row "random $round, byte $at set to $byte" changed
  done
  echo "seeded random containers: $agreed agree, $disagreed disagree"
}
