# SPDX-License-Identifier: MIT
# quarnel-check and Quarnel agree on every container: over the suite's
# containers (the fuzzing seeds and corpus, as corpus.sh replays them) and
# over seeded random ones, whole and damaged, both end with the same exit
# status and the same report once each line's site is set aside, and for a
# whole container the checker lists the streams, bytes and file names that
# Quarnel lists and writes, and the bytes that its files hold.
bin=$(dirname "$(command -v Quarnel)")
"$SOURCE_DIR/fuzz/make-seeds.sh" "$bin" seeds containers
"$SOURCE_DIR/fuzz/make-seeds.sh" "$bin" seeds-offset offsets

# unsited FILE: the report with line ends as newlines and every site
# "file:line:function:" taken off.
unsited() {
  tr -d '\r' <"$1" | sed -E 's/^[A-Za-z0-9_./-]+\.cpp:[0-9]+:[A-Za-z_][A-Za-z0-9_]*://'
}

# newline_at INPUT: as in corpus.sh, the position of the newline that ends
# an offset input's first line, within 33 bytes; nothing where none does.
newline_at() {
  head -c 33 "$1" | od -An -v -tx1 | tr -s ' \n' '\n' | grep -v '^$' | grep -n -m 1 '^0a$' |
    cut -d : -f 1
}

# compare INPUT [OFFSET]: runs both on run/in, made from INPUT, and prints
# nothing where they agree, or what differs. Counts the outcome.
whole=0 refused=0 differ=0
compare() {
  local input=$1 status=0 check_status=0 problem=
  shift
  Quarnel run/in "$@" >q.out 2>q.err || status=$?
  quarnel-check run/in "$@" >c.out 2>c.err || check_status=$?
  [ "$status" = "$check_status" ] || problem="exit status $status, the checker's $check_status"
  [ "$(unsited q.err)" = "$(unsited c.err)" ] || problem="$problem; the reports differ"
  if [ "$status" = 0 ] && [ -z "$problem" ]; then
    # "i: name bytes bytes" against "i bytes  name", and each file's size.
    tr -d '\r' <q.out | sed -n -E 's/^([0-9]+): (.*) ([0-9]+) bytes$/\1 \3 \2/p' >q.list
    tr -d '\r' <c.out | sed '$d' | sed -E 's/^ *([0-9]+) +([0-9]+)  /\1 \2 /' >c.list
    cmp -s q.list c.list || problem="$problem; the listings differ"
    local _ bytes name sum=0
    while read -r _ bytes name; do
      [ "$(size "$name")" = "$bytes" ] || problem="$problem; $name is not $bytes bytes"
      sum=$((sum + bytes))
    done <q.list
    [[ $(tail -n 1 c.out | tr -d '\r') == "$(wc -l <q.list | tr -d ' ') stream"*", $sum byte"* ]] ||
      problem="$problem; the totals line is not $sum bytes"
  fi
  if [ -n "$problem" ]; then
    differ=$((differ + 1))
    echo "$input${*:+ (offset '$*')}: DIFFER: ${problem#; }"
    sed 's/^/  Quarnel: /' q.out q.err
    sed 's/^/  checker: /' c.out c.err
  elif [ "$status" = 0 ]; then
    whole=$((whole + 1))
  else
    refused=$((refused + 1))
  fi
  rm -rf run
}

# tally WHAT: the counts since the last tally.
tally() {
  echo "$1: $whole whole, $refused refused alike, $differ differ"
  whole=0 refused=0 differ=0
}

for input in seeds/* seeds-offset/* "$SOURCE_DIR"/fuzz/corpus/* "$SOURCE_DIR"/fuzz/corpus/offset/*; do
  [ -f "$input" ] || continue
  mkdir run
  at=
  case $input in seeds-offset/* | "$SOURCE_DIR"/fuzz/corpus/offset/*) at=$(newline_at "$input") ;; esac
  if [ -n "$at" ]; then
    tail -c +$((at + 1)) "$input" >run/in
    compare "${input#"$SOURCE_DIR/"}" "$(head -c $((at - 1)) "$input" | tr '\0' '\n' | head -n 1)"
  else
    cp "$input" run/in
    compare "${input#"$SOURCE_DIR/"}"
  fi
done
tally "the suite's containers"

# Seeded random containers: up to 4 streams, up to 4 chunks, slices of up to
# 300 bytes and now and then one of 3000; each made whole, then cut at a
# random byte, then with a random byte changed.
# RANDOM is read only in this shell, never inside a command substitution:
# a subshell seeds its own.
RANDOM=29
for round in $(seq 1 16); do
  n=$((RANDOM % 5))
  chunks=()
  last_chunk=$((RANDOM % 4))
  for _ in $(seq 0 "$last_chunk"); do
    if [ "$n" = 0 ]; then chunks+=(-); continue; fi
    slices=
    for _ in $(seq 1 "$n"); do
      size=$((RANDOM % 300))
      [ $((RANDOM % 8)) != 0 ] || size=3000
      slices+=${slices:+,}$size
    done
    chunks+=("$slices")
  done
  mkcontainer made "$n" "${chunks[@]}"
  length=$(size made)
  mkdir run && cp made run/in
  compare "random $round ($n streams: ${chunks[*]})"
  mkdir run && head -c $(((RANDOM * 32768 + RANDOM) % length)) made >run/in
  compare "random $round, cut"
  at=$(((RANDOM * 32768 + RANDOM) % length))
  byte=$((RANDOM % 256))
  mkdir run
  { head -c "$at" made; printf "\\x$(printf %02x "$byte")"; tail -c +$((at + 2)) made; } >run/in
  compare "random $round, byte $at changed"
done
tally "seeded random containers, whole, cut and changed"
